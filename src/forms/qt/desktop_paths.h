#pragma once
// The user's folders on a desktop that follows the XDG base directories.

#include <string>

namespace forms::qt {

// $XDG_CONFIG_HOME/nabelo, else ~/.config/nabelo; empty where settings go beside the
// executable (Windows) or no home folder is known.
std::string user_settings_folder();

}  // namespace forms::qt
