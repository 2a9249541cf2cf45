#include "forms/qt/desktop_paths.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace forms::qt {
namespace {

// A relative path in an XDG variable is to be ignored.
std::string absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

// $variable, else the home folder and then in_home; empty when no home folder is known.
std::string xdg_folder(const char* variable, const char* in_home) {
  std::string folder = absolute_variable(variable);
  if (!folder.empty()) return folder;
  std::string home = absolute_variable("HOME");
  if (home.empty())
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
      home = user->pw_dir;
  if (home.empty() || home[0] != '/') return {};
  return home + in_home;
}

}  // namespace

std::string user_settings_folder() {
  const std::string config = xdg_folder("XDG_CONFIG_HOME", "/.config");
  return config.empty() ? "" : config + "/nabelo";
}

std::vector<std::string> install_folders() {
#ifdef NABELO_INSTALL_FOLDERS
  std::vector<std::string> folders;
  std::string_view list = NABELO_INSTALL_FOLDERS;
  while (!list.empty()) {
    const size_t colon = std::min(list.find(':'), list.size());
    if (const std::string_view folder = list.substr(0, colon); folder.starts_with('/'))
      folders.emplace_back(folder);
    list.remove_prefix(std::min(colon + 1, list.size()));
  }
  return folders;
#else
  return {};
#endif
}

std::string user_cache_folder() {
  const std::string cache = xdg_folder("XDG_CACHE_HOME", "/.cache");
  return cache.empty() ? "" : cache + "/nabelo";
}

std::optional<ExecutableInfo> executable_as_named() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) == path.size() || path[0] != '/') return std::nullopt;
  path.resize(static_cast<size_t>(length));
  // A program replaced while it runs (a package upgrade) still has its place.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted) && ::access(path.c_str(), F_OK) != 0)
    path.resize(path.size() - kDeleted.size());
  const size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  // Without its extension, as the forms toolkit names an executable.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return ExecutableInfo{.folder = slash == 0 ? "/" : path.substr(0, slash),
                        .name = name,
                        .settings_folder = user_settings_folder(),
                        .install_folders = install_folders()};
}

}  // namespace forms::qt
