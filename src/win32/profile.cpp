#include "win32/profile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>

#include <filesystem>
#else
#include <unistd.h>
#endif

namespace win32 {
namespace {

#ifdef _WIN32
constexpr std::string_view kNewFileEnding = "\r\n";
constexpr int kOpenFlags = _O_BINARY | _O_NOINHERIT;
int sync_file(int fd) { return _commit(fd); }
#else
constexpr std::string_view kNewFileEnding = "\n";
constexpr int kOpenFlags = O_CLOEXEC;
int sync_file(int fd) { return fsync(fd); }
#endif

constexpr size_t kNone = std::string_view::npos;

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t";
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == kNone) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Names compare in ASCII only, whatever the locale.
bool same_name(std::string_view a, std::string_view b) {
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

enum class Kind { kOther, kSection, kKey };

// One line of the file, where its bytes are and what it says.
struct Line {
  size_t begin;
  std::string_view text;    // without the ending
  std::string_view ending;  // "\n", "\r\n", a lone "\r" at the end of the file, or empty
  Kind kind = Kind::kOther;
  std::string_view name;   // of the section or the key
  std::string_view value;  // of the key, trimmed and unquoted

  size_t text_end() const { return begin + text.size(); }
  size_t end() const { return text_end() + ending.size(); }
  bool has_newline() const { return ending.ends_with('\n'); }
};

void classify(Line& line) {
  const std::string_view text = trim(line.text);
  if (text.empty() || text.front() == ';') return;
  if (text.front() == '[') {
    // An unclosed header is neither a section nor a key.
    const size_t close = text.find(']');
    if (close == kNone) return;
    line.kind = Kind::kSection;
    line.name = trim(text.substr(1, close - 1));
    return;
  }
  const size_t equals = text.find('=');
  if (equals == kNone) return;
  line.kind = Kind::kKey;
  line.name = trim(text.substr(0, equals));
  line.value = unquote(trim(text.substr(equals + 1)));
}

// The lines of a file; views into the bytes it is made from, which must outlive it.
class Profile {
 public:
  explicit Profile(std::string_view bytes) {
    for (size_t begin = 0; begin < bytes.size();) {
      const size_t newline = bytes.find('\n', begin);
      const size_t end = newline == kNone ? bytes.size() : newline + 1;
      size_t text_end = newline == kNone ? end : newline;
      if (text_end > begin && bytes[text_end - 1] == '\r') --text_end;
      Line line{begin,
                bytes.substr(begin, text_end - begin),
                bytes.substr(text_end, end - text_end),
                Kind::kOther,
                {},
                {}};
      classify(line);
      lines_.push_back(line);
      begin = end;
    }
  }

  const std::vector<Line>& lines() const { return lines_; }

  // The ending of the first complete line, so that added lines match the file.
  std::string_view newline() const {
    for (const Line& line : lines_) {
      if (line.has_newline()) return line.ending;
    }
    return kNewFileEnding;
  }

  // Index of the first header of section, or kNone.
  size_t find_section(std::string_view section) const {
    section = trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == Kind::kSection && same_name(lines_[i].name, section)) return i;
    }
    return kNone;
  }

  // One past the last line of the section whose header is at index header.
  size_t section_end(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
    return i;
  }

  // Index of the first line of key in the section at header, or kNone.
  size_t find_key(size_t header, std::string_view key) const {
    key = trim(key);
    for (size_t i = header + 1, end = section_end(header); i < end; ++i) {
      if (lines_[i].kind == Kind::kKey && same_name(lines_[i].name, key)) return i;
    }
    return kNone;
  }

  // Index of the last key line of the section at header, or the header when it has none.
  size_t last_key(size_t header) const {
    size_t last = header;
    for (size_t i = header + 1, end = section_end(header); i < end; ++i) {
      if (lines_[i].kind == Kind::kKey) last = i;
    }
    return last;
  }

  // The names of the lines of kind in [from, to), each spelling once, as first written.
  std::vector<std::string_view> list_names(Kind kind, size_t from, size_t to) const {
    std::vector<std::string_view> names;
    for (size_t i = from; i < to; ++i) {
      if (lines_[i].kind != kind) continue;
      const auto same = [&](std::string_view name) { return same_name(name, lines_[i].name); };
      if (std::ranges::none_of(names, same)) names.push_back(lines_[i].name);
    }
    return names;
  }

 private:
  std::vector<Line> lines_;
};

DWORD copy_text(std::string_view text, char* buffer, DWORD size) {
  const size_t count = std::min<size_t>(text.size(), size - 1);
  if (count > 0) std::memcpy(buffer, text.data(), count);  // an empty view may have no data
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

DWORD copy_list(const std::vector<std::string_view>& names, char* buffer, DWORD size) {
  std::string list;
  for (std::string_view name : names) {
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

struct File {
  bool exists = false;
  unsigned mode = 0;
  std::string bytes;
};

// Returns 0 or the errno of the failure; a missing file is no failure.
int read_file(const char* path, File& file) {
  const int fd = ::open(path, O_RDONLY | kOpenFlags);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  file.exists = true;
  struct stat info {};
  int error = ::fstat(fd, &info) == 0 ? 0 : errno;
  file.mode = info.st_mode & 07777;
  char chunk[4096];
  while (error == 0) {
    const auto count = ::read(fd, chunk, sizeof chunk);
    if (count == 0) break;
    if (count > 0) {
      file.bytes.append(chunk, static_cast<size_t>(count));
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  ::close(fd);
  return error;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count =
        ::write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1 << 30)));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

// Opens a new file beside path, named path plus a dot and six random characters. The kernel
// applies the umask to 0666, as for any newly created file.
int create_temporary(const char* path, std::string& name) {
  constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(path) + '.';
    for (int i = 0; i < 6; ++i) name += kChars[pick() % kChars.size()];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes bytes to a temporary file and renames it over path, so a reader only ever sees the
// old file or the whole new one. Returns the reason of a failure, empty on success.
std::string replace_file(const char* path, std::string_view bytes, const File& old) {
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return std::strerror(errno);
  int error = write_all(fd, bytes);
#ifndef _WIN32
  if (error == 0 && old.exists && ::fchmod(fd, old.mode) != 0) error = errno;
#endif
  if (error == 0 && sync_file(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  std::string reason = error != 0 ? std::strerror(error) : "";
  if (reason.empty()) {
#ifdef _WIN32
    std::error_code replace_error;
    std::filesystem::rename(temporary, path, replace_error);
    if (replace_error) reason = replace_error.message();
#else
    if (std::rename(temporary.c_str(), path) != 0) reason = std::strerror(errno);
#endif
  }
  if (!reason.empty()) ::unlink(temporary.c_str());
  return reason;
}

// The new bytes of the file, or nothing when the call changes nothing.
std::optional<std::string> edit(std::string_view bytes, const char* section, const char* key,
                                const char* value) {
  const Profile profile(bytes);
  const std::vector<Line>& lines = profile.lines();
  const std::string_view newline = profile.newline();
  const auto splice = [&](size_t from, size_t to, std::string_view text) {
    return std::string(bytes.substr(0, from)).append(text).append(bytes.substr(to));
  };
  // Puts whole lines after line index (kNone: at the start), ending that line first if needed.
  const auto insert_after = [&](size_t index, const std::string& added) {
    if (index == kNone) return splice(0, 0, added);
    const Line& line = lines[index];
    if (line.has_newline()) return splice(line.end(), line.end(), added);
    return splice(line.text_end(), line.end(), std::string(newline) + added);
  };

  const size_t header = profile.find_section(section);
  if (key == nullptr) {
    if (header == kNone) return std::nullopt;
    const size_t end = profile.section_end(header);
    return splice(lines[header].begin, end < lines.size() ? lines[end].begin : bytes.size(), "");
  }
  const size_t found = header == kNone ? kNone : profile.find_key(header, key);
  if (value == nullptr) {
    if (found == kNone) return std::nullopt;
    return splice(lines[found].begin, lines[found].end(), "");
  }
  const std::string key_line = std::string(key) + '=' + value;
  if (found != kNone) return splice(lines[found].begin, lines[found].text_end(), key_line);
  if (header != kNone) return insert_after(profile.last_key(header), key_line + std::string(newline));
  return insert_after(
      lines.empty() ? kNone : lines.size() - 1,
      '[' + std::string(section) + ']' + std::string(newline) + key_line + std::string(newline));
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                               DWORD size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  File file;
  // An unreadable file reads like a missing one.
  if (path == nullptr || read_file(path, file) != 0) file.bytes.clear();
  const Profile profile(file.bytes);
  const size_t all = profile.lines().size();
  if (section == nullptr) return copy_list(profile.list_names(Kind::kSection, 0, all), buffer, size);
  const size_t header = profile.find_section(section);
  if (key == nullptr) {
    if (header == kNone) return copy_list({}, buffer, size);
    return copy_list(profile.list_names(Kind::kKey, header + 1, profile.section_end(header)), buffer, size);
  }
  const size_t found = header == kNone ? kNone : profile.find_key(header, key);
  if (found != kNone) return copy_text(profile.lines()[found].value, buffer, size);
  std::string_view fallback = default_value != nullptr ? default_value : "";
  fallback = fallback.substr(0, fallback.find_last_not_of(' ') + 1);
  return copy_text(fallback, buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* path) {
  // With all three null the call only flushes a cache, which we do not keep.
  if (section == nullptr && key == nullptr && value == nullptr) return TRUE;
  if (section == nullptr || path == nullptr) return FALSE;
  File file;
  std::string reason;
  if (const int error = read_file(path, file); error != 0) {
    reason = std::strerror(error);
  } else if (const std::optional<std::string> bytes = edit(file.bytes, section, key, value)) {
    reason = replace_file(path, *bytes, file);
  }
  if (reason.empty()) return TRUE;
  std::fprintf(stderr, "nabelo: cannot write %s: %s\n", path, reason.c_str());
  return FALSE;
}

}  // namespace win32
