#include "forms/profile_location.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "win32/profile_file.h"
#else
#include <unistd.h>
#endif

namespace forms {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Paths are UTF-8 text, which on Windows is not the narrow form the library assumes.
std::filesystem::path fs_path(const std::string& text) { return std::u8string(text.begin(), text.end()); }
std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

bool folder_writable(const std::string& folder) {
#ifdef _WIN32
  return win32::profile_file::folder_takes_new_files(folder);
#else
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Named after the executable there too: a renamed copy keeps a record of its own.
std::string in_settings_folder(const ExecutableInfo& executable) {
  return text_of(fs_path(executable.settings_folder) / fs_path(executable.name + ".ini"));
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
  if (std::filesystem::exists(fs_path(beside), ignored)) return beside;
  return in_settings_folder(executable);
}

void make_settings_folder_for(const ExecutableInfo& executable, const std::string& path) {
  if (executable.settings_folder.empty() || path != in_settings_folder(executable)) return;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs_path(executable.settings_folder);
  if (fs::is_directory(folder, error)) return;
  // Settings are the user's own business: the folder is for the owner only.
  if (fs::create_directories(folder, error))
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
}

}  // namespace forms
