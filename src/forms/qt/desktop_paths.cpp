#include "forms/qt/desktop_paths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace forms::qt {
namespace {

// A relative path in an XDG variable is to be ignored.
std::string absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::string user_settings_folder() {
  std::string config = absolute_variable("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = absolute_variable("HOME");
    if (home.empty())
      if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        home = user->pw_dir;
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/nabelo";
}

}  // namespace forms::qt
