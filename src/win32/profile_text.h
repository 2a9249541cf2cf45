#pragma once
// The text of a profile file, as the profile functions read and edit it: no files here.
//
// A line ends at any run of CR and LF characters. Lines, names and values are trimmed of
// space, tab, LF, VT, FF, CR and ^Z. A trimmed line that starts with '[' and holds a ']'
// is a section header named by what lies between them, up to the last ']'; one that starts
// with ';' is a comment; one that holds '=' is a key; any other line names a key without
// a value, which is not listed but hides later keys of its name: they read as missing. A
// UTF-8 byte order mark makes the file UTF-8; the ANSI code page of the callers is UTF-8
// too, so the only conversion is that of malformed sequences to U+FFFD. A UTF-16 file (little
// or big endian, with its byte order mark) is read as that text and written back in its own
// encoding.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::profile_text {

// The value of key in section, or nothing when the file has no such key.
std::optional<std::string> find_value(std::string_view bytes, std::string_view section, std::string_view key);

// The non-empty section names of the file, in order, as often as they stand there.
std::vector<std::string> section_names(std::string_view bytes);

// The non-empty key names of the first section named section, in order, as often as they
// stand there; nothing when the file has no such section.
std::optional<std::vector<std::string>> key_names(std::string_view bytes, std::string_view section);

// The bytes after storing key = value in section (a null value deletes the key, a null
// key the whole section), or nothing when that changes nothing. Every byte outside the
// edited line is kept.
std::optional<std::string> edit(std::string_view bytes, std::string_view section, const char* key,
                                const char* value);

// The new bytes of a file, made as long as its old ones where they are shorter: blanks at
// the end of the edited line, which every reader trims, make up the difference.
std::string same_length(std::string_view old_bytes, std::string_view bytes);

// Bytes as valid UTF-8: each malformed sequence becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace win32::profile_text
