#pragma once
// The user's folders: on a desktop that follows the XDG base directories, and on Windows.

#include <string>

namespace forms::qt {

// $XDG_CONFIG_HOME/nabelo, else ~/.config/nabelo; on Windows %APPDATA%\Nabelo. Empty
// where no such folder is known.
std::string user_settings_folder();

}  // namespace forms::qt
