#include "win32/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/profile_file.h"
#include "win32/profile_text.h"

namespace win32 {
namespace {

// As the platform keeps its last error: per thread.
thread_local int t_last_write_error = 0;
thread_local std::string t_last_line_printed;
thread_local std::string t_last_read_failure;

DWORD copy_text(std::string_view text, char* buffer, DWORD size) {
  const size_t count = std::min<size_t>(text.size(), size - 1);
  if (count > 0) std::memcpy(buffer, text.data(), count);  // an empty view may have no data
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

DWORD copy_list(const std::vector<std::string>& names, char* buffer, DWORD size) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  if (list.size() < size) return copy_text(list, buffer, size);
  if (size < 2) return copy_text({}, buffer, size);
  // A cut list still ends in two NULs.
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD copy_default(const char* default_value, char* buffer, DWORD size) {
  std::string_view fallback = default_value != nullptr ? default_value : "";
  fallback = fallback.substr(0, fallback.find_last_not_of(' ') + 1);
  return copy_text(fallback, buffer, size);
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                               DWORD size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  // An unreadable file reads like a missing one; the caller may ask why.
  profile_file::Failure unreadable;
  const std::string bytes = path != nullptr ? profile_file::read(path, &unreadable).value_or("") : "";
  t_last_read_failure = unreadable.reason;
  if (section == nullptr) return copy_list(profile_text::section_names(bytes), buffer, size);
  if (key == nullptr) {
    const std::optional<std::vector<std::string>> keys = profile_text::key_names(bytes, section);
    if (!keys || keys->empty()) return copy_default(default_value, buffer, size);
    return copy_list(*keys, buffer, size);
  }
  if (const std::optional<std::string> value = profile_text::find_value(bytes, section, key))
    return copy_text(*value, buffer, size);
  return copy_default(default_value, buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* path) {
  // With all three null the call only flushes a cache, which we do not keep.
  if (section == nullptr && key == nullptr && value == nullptr) return TRUE;
  if (section == nullptr || path == nullptr) {
    t_last_write_error = EINVAL;
    return FALSE;
  }
  const profile_file::Failure failure = profile_file::rewrite(
      path, [&](std::string_view old_bytes) { return profile_text::edit(old_bytes, section, key, value); });
  t_last_write_error = failure.error;
  if (!failure.failed()) {
    t_last_line_printed.clear();
    return TRUE;
  }
  // The keys of one record fail alike: one line for them all.
  std::string line = "nabelo: cannot write " + std::string(path) + ": " + failure.reason + "\n";
  if (line != t_last_line_printed) std::fputs(line.c_str(), stderr);
  t_last_line_printed = std::move(line);
  return FALSE;
}

int last_write_error() { return t_last_write_error; }

const std::string& last_read_failure() { return t_last_read_failure; }

}  // namespace win32
