#pragma once
// The user's folders: on a desktop that follows the XDG base directories, and on Windows.

#include <optional>
#include <string>
#include <vector>

#include "forms/window_system.h"

namespace forms::qt {

// $XDG_CONFIG_HOME/nabelo, else ~/.config/nabelo; on Windows %APPDATA%\Nabelo. Empty
// where no such folder is known.
std::string user_settings_folder();
// Where an installation puts the program: the games folders of the prefix this build
// installs to and of its package; on Windows the Program Files folders.
std::vector<std::string> install_folders();
// $XDG_CACHE_HOME/nabelo, else ~/.cache/nabelo; empty as above.
std::string user_cache_folder();

// The running executable's folder and name as the system spells them, byte for byte (a
// name that is no UTF-8 would not come back from a QString whole); nothing where the
// system does not tell (no /proc).
std::optional<ExecutableInfo> executable_as_named();

}  // namespace forms::qt
