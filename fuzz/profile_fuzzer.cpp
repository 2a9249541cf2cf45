// Profile files and number texts from arbitrary bytes. Besides the sanitizers' checks: a
// value written reads back as written, an edit keeps every line break and every byte (of a
// UTF-16 file every code unit) outside the edited line, and a number's text reads back as
// the number.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "forms/numbers.h"
#include "win32/profile.h"
#include "win32/profile_text.h"

namespace {

constexpr std::string_view kBlanks{" \t\n\v\f\r\x1a", 7};

// In memory where there is such a folder: every write syncs its file.
std::string make_folder() {
  for (std::string pattern : {"/dev/shm/nabelo-fuzz-XXXXXX", "/tmp/nabelo-fuzz-XXXXXX"})
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  std::abort();
}

const std::string& profile_path() {
  static const std::string folder = make_folder();
  static const std::string path = folder + "/nabelo.ini";
  static const int cleanup = std::atexit([] {
    std::remove(path.c_str());
    std::remove(folder.c_str());
  });
  (void)cleanup;
  return path;
}

std::string file_bytes() {
  std::ifstream in(profile_path(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Takes a part of at most 15 bytes from the front of data, cut at its first NUL as a C
// string would be.
std::string take(std::string_view& data, unsigned length) {
  length = std::min<unsigned>(length % 16, static_cast<unsigned>(data.size()));
  std::string part(data.substr(0, length));
  data.remove_prefix(length);
  return part.substr(0, part.find('\0'));
}

bool trimmed(std::string_view s) {
  return s.empty() || (kBlanks.find(s.front()) == std::string_view::npos &&
                       kBlanks.find(s.back()) == std::string_view::npos);
}
bool one_line(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// Whether a file holding key = value in section reads back exactly that value.
bool reads_back(const std::string& section, const std::string& key, const std::string& value) {
  if (!one_line(section) || !one_line(key) || !one_line(value)) return false;
  if (!trimmed(section) || !trimmed(key) || !trimmed(value)) return false;
  if (key.find('=') != std::string::npos || key.starts_with(';') || key.starts_with('[')) return false;
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  return !quoted && value.size() < 510;
}

void check_profile(std::string_view data) {
  if (data.size() < 4) return;
  const auto flags = static_cast<unsigned char>(data[0]);
  const auto lengths = static_cast<unsigned char>(data[1]) | static_cast<unsigned>(data[2]) << 8;
  data.remove_prefix(3);
  const std::string section = take(data, lengths);
  const std::string key = take(data, lengths >> 4);
  const std::string value = take(data, lengths >> 8);
  const std::string old_bytes(data);
  { std::ofstream(profile_path(), std::ios::binary | std::ios::trunc) << old_bytes; }

  const char* key_arg = (flags & 1) != 0 ? nullptr : key.c_str();
  const char* value_arg = (flags & 2) != 0 ? nullptr : value.c_str();
  if (win32::WritePrivateProfileStringA(section.c_str(), key_arg, value_arg, profile_path().c_str()) !=
      win32::TRUE)
    std::abort();
  const std::string new_bytes = file_bytes();
  const bool big_endian = old_bytes.starts_with("\xFE\xFF");
  const bool utf16 = big_endian || old_bytes.starts_with("\xFF\xFE");

  char buffer[512];
  win32::GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, profile_path().c_str());
  if (key_arg == nullptr || value_arg == nullptr) return;

  if (reads_back(section, key, value)) {
    win32::GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", buffer, 511,
                                    profile_path().c_str());
    const bool utf8 = old_bytes.starts_with("\xEF\xBB\xBF") || utf16;
    if (std::string(buffer) != (utf8 ? win32::profile_text::valid_utf8(value) : value)) std::abort();
  }
  // What the edit took out of the old file lies inside one line; a UTF-16 file is compared
  // code unit by code unit.
  const size_t unit = utf16 ? 2 : 1;
  const auto same_unit = [&](size_t old_at, size_t new_at) {
    return old_bytes.compare(old_at, unit, new_bytes, new_at, unit) == 0;
  };
  const size_t old_end = old_bytes.size() - old_bytes.size() % unit;
  const size_t new_end = new_bytes.size() - new_bytes.size() % unit;
  size_t prefix = 0;
  while (prefix < old_end && prefix < new_end && same_unit(prefix, prefix)) prefix += unit;
  size_t suffix = 0;
  while (suffix < old_end - prefix && suffix < new_end - prefix &&
         same_unit(old_end - unit - suffix, new_end - unit - suffix))
    suffix += unit;
  for (size_t at = prefix; at < old_end - suffix; at += unit) {
    const char low = old_bytes[at + (utf16 && big_endian ? 1 : 0)];
    const bool ascii = !utf16 || old_bytes[at + (big_endian ? 0 : 1)] == '\0';
    if (ascii && (low == '\r' || low == '\n')) std::abort();
  }
}

void check_number(std::string_view data) {
  const double v = forms::Val(data);
  (void)forms::round_to_int32(v);
  if (std::isfinite(v) && forms::Val(forms::number_text(v)) != v) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_number(input);
  check_profile(input);
  return 0;
}
