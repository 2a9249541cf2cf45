#include "forms/profile_location.h"

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace forms {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool folder_writable(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  return true;  // the file lands beside nabelo.exe
#else
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Named after the executable there too: a renamed copy keeps a record of its own.
std::string in_settings_folder(const ExecutableInfo& executable) {
  return (std::filesystem::path(executable.settings_folder) / (executable.name + ".ini")).string();
}

}  // namespace

std::string beside_executable(const ExecutableInfo& executable) {
  std::string path = executable.folder;
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path + executable.name + ".ini";
}

std::string profile_location(const ExecutableInfo& executable) {
  const std::string beside = beside_executable(executable);
  if (executable.settings_folder.empty() || folder_writable(executable.folder)) return beside;
  std::error_code ignored;
  if (std::filesystem::exists(beside, ignored)) return beside;
  return in_settings_folder(executable);
}

void make_settings_folder_for(const ExecutableInfo& executable, const std::string& path) {
  if (executable.settings_folder.empty() || path != in_settings_folder(executable)) return;
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(executable.settings_folder, error)) return;
  // Settings are the user's own business: the folder is for the owner only.
  if (fs::create_directories(executable.settings_folder, error))
    fs::permissions(executable.settings_folder, fs::perms::owner_all, fs::perm_options::replace, error);
}

}  // namespace forms
