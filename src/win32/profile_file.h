#pragma once
// Reading and replacing a profile file without harming what the user had there: only
// regular files are opened, never blocking on anything else, and at most kMaxBytes read.

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win32::profile_file {

inline constexpr size_t kMaxBytes = size_t{64} << 20;

// The error value of a write refused because its path names something other than a regular
// file (a FIFO, a device): no errno value says that alone. Beyond every errno value.
inline constexpr int kNotRegularFile = 1 << 16;

// The new bytes of a file from its old ones (empty for a new file), or nothing to leave
// it as it is.
using Edit = std::function<std::optional<std::string>(std::string_view old_bytes)>;

// Why a write failed, in words for a person, and the errno value behind it (EIO where
// there is none, kNotRegularFile for no regular file); empty words and 0 when it did not fail.
struct Failure {
  Failure() = default;
  Failure(std::string words, int error_value = EIO) : reason(std::move(words)), error(error_value) {}
  bool failed() const { return !reason.empty(); }
  std::string reason;
  int error = 0;
};

// The first kMaxBytes of the regular file at path; nothing when there is none to read
// (missing, a directory, a FIFO, a device) or it cannot be read. unreadable, where given,
// tells why a regular file that is there could not be read (its mode grants no read, by
// root neither; on Windows also one held open without sharing); it stays empty otherwise.
std::optional<std::string> read(const char* path, Failure* unreadable = nullptr);

// Rewrites the file at path with edit. A link the user owns is followed and its target
// replaced; the new file is written beside the target, synced and renamed over it, and
// keeps the old one's mode and, where the process may set it, its owner. A file in a
// folder that takes no new file is rewritten in place with one write and synced, never
// shrinking: a shorter text ends its edited line in blanks. A file whose mode grants no
// write is not written, by root neither. Leftover temporary files of earlier writes are
// removed. On failure the file is as it was. On Windows a read-only or system file is
// refused, links are followed, and the new file takes over the old one's attributes and
// access list.
Failure rewrite(const char* path, const Edit& edit);

// Removes what writes of the file at path that were killed on the way left beside it (a
// write under way keeps its own).
void remove_leftovers_of(const char* path);

// Whether name is one of the temporary files rewrite makes for a file named target.
bool is_temporary_name(std::string_view name, std::string_view target);

#ifdef _WIN32
// Whether a new file can be made in folder now: its access rights, a read-only medium and
// all. Leaves nothing behind.
bool folder_takes_new_files(const std::string& folder);
// Whether the file at path is there and may be written now (its access rights, its
// read-only attribute, a read-only medium). Changes nothing.
bool file_takes_writes(const std::string& path);
#endif

}  // namespace win32::profile_file
