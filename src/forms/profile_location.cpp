#include "forms/profile_location.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "win32/profile_file.h"

#ifndef _WIN32
#include <sys/stat.h>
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

// Whether folder is within, or is, one of the folders; Windows compares letters alike in
// either case.
bool lies_in(std::string_view folder, std::string_view within) {
  while (within.size() > 1 && (within.back() == '/' || within.back() == kSeparator)) within.remove_suffix(1);
  if (within.empty() || folder.size() < within.size()) return false;
#ifdef _WIN32
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool same = std::equal(within.begin(), within.end(), folder.begin(),
                               [&](char a, char b) { return lower(a) == lower(b); });
#else
  const bool same = folder.starts_with(within);
#endif
  return same && (folder.size() == within.size() || folder[within.size()] == kSeparator);
}

// A folder of someone else's (root's /usr/games, another user's copy): what is beside it
// is not the user's to write. A folder the user owns is a portable copy's; on Windows, one
// that takes the user's new files or holds a record the user may write in place.
bool owned_by_someone_else(const std::string& folder, const std::string& record) {
#ifdef _WIN32
  return !folder_writable(folder) && !win32::profile_file::file_takes_writes(record);
#else
  (void)record;
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && info.st_uid != ::geteuid();
#endif
}

// Named after the executable there too: a renamed copy keeps a record of its own.
std::string in_settings_folder(const ExecutableInfo& executable) {
  return text_of(fs_path(executable.settings_folder) / fs_path(executable.name + ".ini"));
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(fs_path(path), ignored);
}

}  // namespace

std::string beside_executable(const ExecutableInfo& executable) {
  std::string path = executable.folder;
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path + executable.name + ".ini";
}

bool installed_copy(const ExecutableInfo& executable) {
  for (const std::string& folder : executable.install_folders)
    if (lies_in(executable.folder, folder)) return true;
  return owned_by_someone_else(executable.folder, beside_executable(executable));
}

std::string profile_location(const ExecutableInfo& executable) {
  const std::string beside = beside_executable(executable);
  if (executable.settings_folder.empty()) return beside;
  if (installed_copy(executable)) return in_settings_folder(executable);
  if (folder_writable(executable.folder) || exists(beside)) return beside;
  return in_settings_folder(executable);
}

std::string starting_record(const ExecutableInfo& executable) {
  if (executable.settings_folder.empty() || !installed_copy(executable)) return {};
  if (exists(in_settings_folder(executable))) return {};
  const std::string beside = beside_executable(executable);
  return exists(beside) ? beside : std::string();
}

void prepare_for_writing(const ExecutableInfo& executable, const std::string& path) {
  if (executable.settings_folder.empty() || path != in_settings_folder(executable)) return;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs_path(executable.settings_folder);
  // Settings are the user's own business: the folder is for the owner only.
  if (!fs::is_directory(folder, error) && fs::create_directories(folder, error))
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  const std::string start = starting_record(executable);
  if (start.empty()) return;
  // Read once: from now on the user's own record holds what the starting one held.
  const std::optional<std::string> bytes = win32::profile_file::read(start.c_str());
  if (bytes)
    win32::profile_file::rewrite(path.c_str(), [&bytes](std::string_view) { return std::optional(*bytes); });
}

}  // namespace forms
