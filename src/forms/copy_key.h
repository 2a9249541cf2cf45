#pragma once
// The name by which the copies of the program running for one record file meet on Windows,
// where paths are compared without regard to case.

#include <string>
#include <string_view>

namespace forms {

// "nabelo-" and 16 hexadecimal digits, the same for every spelling of one absolute path:
// either separator, any case, runs of separators, "." and ".." steps. Links and short names
// are for the caller to have resolved.
std::string copy_key(std::string_view absolute_path);

}  // namespace forms
