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

#ifdef _WIN32
// The name for the record file at profile_path (UTF-8), the same for every way of reaching
// it: its final path as far as it exists, so another case, a short name, a link or a
// junction on the way lead to the same name.
std::string record_copy_key(const std::string& profile_path);
#endif

}  // namespace forms
