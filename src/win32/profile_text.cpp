#include "win32/profile_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace win32::profile_text {
namespace {

#ifdef _WIN32
constexpr std::string_view kNewFileEnding = "\r\n";
#else
constexpr std::string_view kNewFileEnding = "\n";
#endif
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks{" \t\n\v\f\r\x1a", 7};
constexpr size_t kNone = std::string_view::npos;

bool is_break(char c) { return c == '\r' || c == '\n'; }

// A table: every line of the file passes through it.
constexpr auto kIsBlank = [] {
  std::array<bool, 256> table{};
  for (char c : kBlanks) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool is_blank(char c) { return kIsBlank[static_cast<unsigned char>(c)]; }

std::string_view trim(std::string_view s) {
  size_t first = 0, end = s.size();
  while (first < end && is_blank(s[first])) ++first;
  while (end > first && is_blank(s[end - 1])) --end;
  return s.substr(first, end - first);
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

// One line: its text is [begin, text_end); its first line break (CRLF, LF or CR) ends at
// break_end and the whole run of breaks after it at end.
struct Line {
  size_t begin = 0;
  size_t text_end = 0;
  size_t break_end = 0;
  size_t end = 0;
  Kind kind = Kind::kOther;
  std::string_view name;   // of the section or the key
  std::string_view value;  // of the key, trimmed and unquoted
  bool bare = false;       // a key line without '=': it has a name and no value
};

// Finds what a line is; a key only when keys is set, which saves the work on the lines of
// other sections.
void classify(Line& line, std::string_view text, bool keys) {
  size_t first = 0;
  while (first < text.size() && is_blank(text[first])) ++first;
  if (first == text.size() || text[first] == ';') return;
  if (text[first] == '[') {
    const size_t close = text.rfind(']');
    if (close != kNone) {
      line.kind = Kind::kSection;
      line.name = trim(text.substr(first + 1, close - first - 1));
      return;
    }
  }
  if (!keys) return;
  text = trim(text);
  const size_t equals = text.find('=');
  line.kind = Kind::kKey;
  if (equals == kNone) {
    // It still claims its name: a later line of that name is not seen.
    line.name = text;
    line.bare = true;
    return;
  }
  line.name = trim(text.substr(0, equals));
  line.value = unquote(trim(text.substr(equals + 1)));
}

// Walks the lines of a file front to back, in one pass and without keeping them.
class Lines {
 public:
  explicit Lines(std::string_view bytes)
      : bytes_(bytes),
        utf8_(bytes.starts_with(kBom)),
        start_(utf8_ ? kBom.size() : 0),
        next_(start_),
        lf_(find(start_, '\n')),
        cr_(find(start_, '\r')) {}

  bool utf8() const { return utf8_; }
  size_t start() const { return start_; }  // after the byte order mark

  // The next line, telling what it is; keys: also whether it is a key.
  bool next(Line& line, bool keys) {
    if (next_ >= bytes_.size()) return false;
    const char* const data = bytes_.data();
    const size_t size = bytes_.size();
    line = Line{};
    line.begin = next_;
    // Most lines are short: a look at their first bytes saves the calls of memchr.
    size_t at = next_;
    const size_t stop = std::min(size, next_ + 32);
    while (at < stop && !is_break(data[at])) ++at;
    if (at == stop) {
      if (lf_ < at) lf_ = find(at, '\n');
      if (cr_ < at) cr_ = find(at, '\r');
      at = std::min(lf_, cr_);
    }
    line.text_end = at;
    const bool crlf = at + 1 < size && data[at] == '\r' && data[at + 1] == '\n';
    line.break_end = at == size ? at : at + (crlf ? 2 : 1);
    while (at < size && is_break(data[at])) ++at;
    line.end = next_ = at;
    classify(line, bytes_.substr(line.begin, line.text_end - line.begin), keys);
    return true;
  }

  // The first line break of the file, so that added lines match it.
  std::string_view newline() const {
    const size_t at = bytes_.find_first_of("\r\n");
    if (at == kNone) return kNewFileEnding;
    return bytes_.compare(at, 2, "\r\n") == 0 ? "\r\n" : bytes_.substr(at, 1);
  }

  // Text handed in by a caller, as the file holds text.
  std::string from_caller(std::string_view text) const {
    return utf8_ ? valid_utf8(text) : std::string(text);
  }

 private:
  // Where the next c stands from at on; the size when nowhere. memchr makes the long
  // stretches between line breaks cheap.
  size_t find(size_t at, char c) const {
    if (at >= bytes_.size()) return bytes_.size();
    const void* found = std::memchr(bytes_.data() + at, c, bytes_.size() - at);
    return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - bytes_.data())
                            : bytes_.size();
  }

  std::string_view bytes_;
  bool utf8_;
  size_t start_;
  size_t next_;
  size_t lf_;  // the next LF and CR from where they were last looked for; stale once passed
  size_t cr_;
};

// Where an edit of key in section lands, found in one pass.
struct Target {
  std::optional<Line> header;  // the first header of the section
  std::optional<Line> key;     // the first line of the key in it
  Line last_key;               // of the section, or its header
  size_t section_end = 0;      // where the next section starts
  std::optional<Line> last;    // the last line of a file without the section
};

Target locate(Lines& lines, std::string_view bytes, std::string_view section, std::string_view key) {
  Target target;
  target.section_end = bytes.size();
  for (Line line; lines.next(line, target.header.has_value());) {
    if (!target.header) {
      target.last = line;
      if (line.kind == Kind::kSection && same_name(line.name, section))
        target.header = target.last_key = line;
      continue;
    }
    if (line.kind == Kind::kSection) {
      target.section_end = line.begin;
      break;
    }
    if (line.kind != Kind::kKey) continue;
    if (!line.bare) target.last_key = line;
    if (!target.key && same_name(line.name, key)) target.key = line;
  }
  return target;
}

size_t utf8_sequence_length(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

enum class Encoding { kBytes, kUtf16Le, kUtf16Be };

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at at of UTF-8 text in which a lone surrogate stands as its three bytes,
// and its length; U+FFFD and 1 for a byte that starts no such sequence.
std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const bool surrogate = at + 2 < s.size() && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
                         byte(2) >= 0x80 && byte(2) <= 0xBF;
  const size_t length = surrogate ? 3 : utf8_sequence_length(s, at);
  if (length == 0) return {0xFFFD, 1};
  if (length == 1) return {byte(0), 1};
  char32_t c = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return {c, length};
}

// The text of a file as the lines are read from it: the bytes themselves, or a UTF-16 file
// (with its mark) as UTF-8 behind a UTF-8 mark. A lone surrogate keeps its code point and an
// odd last byte is set aside, so that an edit changes nothing but the edited line.
class Text {
 public:
  explicit Text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) encoding_ = Encoding::kUtf16Le;
    if (bytes.starts_with("\xFE\xFF")) encoding_ = Encoding::kUtf16Be;
    if (encoding_ == Encoding::kBytes) {
      view_ = bytes;
      return;
    }
    const bool big = encoding_ == Encoding::kUtf16Be;
    const auto unit = [&](size_t at) -> char32_t {
      const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
      return big ? (b(0) << 8 | b(1)) : (b(1) << 8 | b(0));
    };
    const size_t end = bytes.size() - bytes.size() % 2;
    tail_ = bytes.substr(end);
    decoded_.reserve(end * 3 / 2);
    decoded_ = kBom;
    for (size_t at = 2; at < end; at += 2) {
      const char32_t c = unit(at);
      const bool pair =
          c >= 0xD800 && c <= 0xDBFF && at + 2 < end && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF;
      if (!pair) {
        append_utf8(decoded_, c);
        continue;
      }
      append_utf8(decoded_, 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00));
      at += 2;
    }
    view_ = decoded_;
  }

  std::string_view view() const { return view_; }
  // Code units of the file per byte of the text's plain ASCII.
  size_t unit_size() const { return encoding_ == Encoding::kBytes ? 1 : 2; }

  // Edited text as the file's bytes, in the file's own encoding.
  std::string bytes_of(std::string text) const {
    if (encoding_ == Encoding::kBytes) return text;
    const bool big = encoding_ == Encoding::kUtf16Be;
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    out.reserve(text.size() * 2 + 2);
    const auto put = [&](char32_t u) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      out += big ? high : low;
      out += big ? low : high;
    };
    for (size_t at = std::string_view(text).starts_with(kBom) ? kBom.size() : 0; at < text.size();) {
      const auto [c, length] = code_point_at(text, at);
      at += length;
      if (c < 0x10000) {
        put(c);
      } else {
        put(0xD800 + ((c - 0x10000) >> 10));
        put(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    return out.append(tail_);
  }

 private:
  Encoding encoding_ = Encoding::kBytes;
  std::string decoded_;
  std::string_view view_;
  std::string_view tail_;
};

// The new text as it goes in place of the old: blanks at the end of its edited line
// make up the difference.
std::string padded(std::string_view old_text, std::string_view text, size_t blanks) {
  const size_t same = static_cast<size_t>(std::ranges::mismatch(old_text, text).in1 - old_text.begin());
  size_t suffix = 0;
  while (suffix < text.size() - std::min(same, text.size()) &&
         old_text[old_text.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  const size_t line_end = std::min(text.find_first_of("\r\n", text.size() - suffix), text.size());
  return std::string(text).insert(line_end, blanks, ' ');
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) {
      // A surrogate, as a UTF-16 file's lone one is held, is one character.
      const auto [c, skipped] = code_point_at(bytes, at);
      out += "\xEF\xBF\xBD";
      at += c >= 0xD800 && c <= 0xDFFF ? skipped : 1;
    } else {
      out.append(bytes, at, length);
      at += length;
    }
  }
  return out;
}

std::optional<std::string> find_value(std::string_view bytes, std::string_view section,
                                      std::string_view key) {
  const Text text(bytes);
  Lines lines(text.view());
  const std::string wanted_section = lines.from_caller(trim(section));
  const std::string wanted_key = lines.from_caller(trim(key));
  bool inside = false;
  for (Line line; lines.next(line, inside);) {
    if (line.kind == Kind::kSection) {
      if (inside) break;  // the first section of the name wins
      inside = same_name(line.name, wanted_section);
    } else if (inside && line.kind == Kind::kKey && same_name(line.name, wanted_key)) {
      if (line.bare) return std::nullopt;
      return lines.utf8() ? valid_utf8(line.value) : std::string(line.value);
    }
  }
  return std::nullopt;
}

std::vector<std::string> section_names(std::string_view bytes) {
  const Text text(bytes);
  Lines lines(text.view());
  std::vector<std::string> names;
  for (Line line; lines.next(line, false);)
    if (line.kind == Kind::kSection && !line.name.empty()) names.push_back(lines.from_caller(line.name));
  return names;
}

std::optional<std::vector<std::string>> key_names(std::string_view bytes, std::string_view section) {
  const Text text(bytes);
  Lines lines(text.view());
  const std::string wanted = lines.from_caller(trim(section));
  std::optional<std::vector<std::string>> names;  // once the section is found
  for (Line line; lines.next(line, names.has_value());) {
    if (line.kind == Kind::kSection) {
      if (names) break;
      if (same_name(line.name, wanted)) names.emplace();
    } else if (names && line.kind == Kind::kKey && !line.bare && !line.name.empty()) {
      names->push_back(lines.from_caller(line.name));
    }
  }
  return names;
}

std::optional<std::string> edit(std::string_view file_bytes, std::string_view section, const char* key,
                                const char* value) {
  const Text file(file_bytes);
  const std::string_view bytes = file.view();
  Lines lines(bytes);
  const std::string wanted_section = lines.from_caller(section);
  const std::string wanted_key = lines.from_caller(key != nullptr ? key : "");
  const Target target = locate(lines, bytes, trim(wanted_section), trim(wanted_key));
  const std::string newline(lines.newline());
  const auto splice = [&](size_t from, size_t to, std::string_view text) {
    std::string out;
    out.reserve(bytes.size() - (to - from) + text.size());
    return file.bytes_of(out.append(bytes.substr(0, from)).append(text).append(bytes.substr(to)));
  };
  // Puts whole lines after line (none: at the start), after its first line break or its
  // whole run of them; a line without a break, or a CR cut from a CRLF at the end of the
  // file, is ended first.
  const auto insert_after = [&](const std::optional<Line>& line, bool after_run, const std::string& added) {
    if (!line) return splice(lines.start(), lines.start(), added);
    const std::string_view ending = bytes.substr(line->text_end, line->break_end - line->text_end);
    const bool cut = line->break_end == bytes.size() && ending == "\r" && newline == "\r\n";
    if (ending.empty() || cut) return splice(line->text_end, line->break_end, newline + added);
    const size_t at = after_run ? line->end : line->break_end;
    return splice(at, at, added);
  };

  if (key == nullptr) {
    if (!target.header) return std::nullopt;
    return splice(target.header->begin, target.section_end, "");
  }
  if (value == nullptr) {
    if (!target.key) return std::nullopt;
    return splice(target.key->begin, target.key->break_end, "");
  }
  const std::string written = lines.from_caller(value);
  if (target.key) {
    // The file's own spelling of the key stays.
    return splice(target.key->begin, target.key->text_end, std::string(target.key->name) + '=' + written);
  }
  const std::string key_line = wanted_key + '=' + written + newline;
  if (target.header) return insert_after(target.last_key, false, key_line);
  return insert_after(target.last, true, '[' + wanted_section + ']' + newline + key_line);
}

std::string same_length(std::string_view old_bytes, std::string_view bytes) {
  if (bytes.size() >= old_bytes.size()) return std::string(bytes);
  const Text old_file(old_bytes), file(bytes);
  if (old_file.unit_size() != file.unit_size()) return std::string(bytes);
  const size_t blanks = (old_bytes.size() - bytes.size()) / file.unit_size();
  return file.bytes_of(padded(old_file.view(), file.view(), blanks));
}

}  // namespace win32::profile_text
