#pragma once
// Where the program keeps its profile file: beside the executable, as a portable copy
// always has, or in the user's own settings folder when it cannot be kept there.

#include <string>

#include "forms/window_system.h"

namespace forms {

// The file beside the executable: its folder, a separator unless the folder already
// ends with one, its name, ".ini".
std::string beside_executable(const ExecutableInfo& executable);

// Whether the executable is an installed copy, which keeps a record per user: it lies in an
// install folder, or in a folder the user does not own (on Windows: one that takes no new
// file from the user and holds no record the user may write).
bool installed_copy(const ExecutableInfo& executable);

// In the executable's settings folder (when it names one) for an installed copy; else
// beside the executable when that folder is writable or already holds the file; else the
// same file name in the settings folder.
std::string profile_location(const ExecutableInfo& executable);

// The record an installed copy starts from while the user has none of their own yet: the
// file beside the executable, when there is one; else empty.
std::string starting_record(const ExecutableInfo& executable);

// Before the first write to path: makes the settings folder, parents too, when path lies
// in it and it is missing, and starts the user's own record from the starting record. What
// fails here leaves the write that follows to fail and say so.
void prepare_for_writing(const ExecutableInfo& executable, const std::string& path);

}  // namespace forms
