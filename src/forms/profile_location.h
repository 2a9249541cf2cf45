#pragma once
// Where the program keeps its profile file: beside the executable, as a portable copy
// always has, or in the user's own settings folder when it cannot be kept there.

#include <string>

#include "forms/window_system.h"

namespace forms {

// The file beside the executable: its folder, a separator unless the folder already
// ends with one, its name, ".ini".
std::string beside_executable(const ExecutableInfo& executable);

// Beside the executable when that folder is writable or already holds the file; else the
// same file name in the executable's settings folder (when it names one).
std::string profile_location(const ExecutableInfo& executable);

// Makes the settings folder, parents too, when path lies in it and it is missing; a
// folder that cannot be made leaves the write that follows to fail and say so.
void make_settings_folder_for(const ExecutableInfo& executable, const std::string& path);

}  // namespace forms
