#pragma once
// The names of the temporary files a profile write makes beside its file: the file's name,
// ".~", six random letters or digits, ".tmp". A leftover of a killed write is known by it.

#include <string>
#include <string_view>

namespace win32::profile_file {

// A fresh such name for a file at target (a path or a bare name).
std::string random_name(std::string_view target);

}  // namespace win32::profile_file
