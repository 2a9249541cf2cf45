#pragma once
// Our stand-ins for the two profile-file (INI) calls the game keeps its record with.

#include <string>

#include "win32/types.h"

namespace win32 {

// Copies the value of key in section of the file at path into buffer: at most size - 1
// characters, then a NUL; returns the number copied. A missing file, section or key gives
// default_value (null: the empty text). A null section lists the section names of the file,
// a null key the key names of section (a missing section or one without keys gives
// default_value): each name NUL-terminated, as often as the file holds it, the list ending
// in an extra NUL; a list that does not fit is cut and ends in two NULs, returning size - 2.
// Only a regular file is read, and only its first 64 MiB.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                               DWORD size, const char* path);

// Stores key = value in section of the file at path, creating the file, the section and the
// key as needed; a null value deletes the key, a null key deletes the whole section. Every
// other byte of the file is kept, and an updated key keeps its place and spelling. The file
// is replaced atomically, through a link the user owns to its target; a file the user may
// not write is not written, and one in a folder that takes no new file is rewritten in
// place. When a write fails the file stays as it was, one line naming it and the reason
// goes to stderr (unless the thread's write before failed the same way), and the result
// is FALSE.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* path);

// The errno value behind this thread's last WritePrivateProfileStringA: 0 when it stored
// the value (or before any), profile_file::kNotRegularFile for a path that names no regular file, EIO
// where the failure had no errno of its own.
int last_write_error();

// Why this thread's last GetPrivateProfileStringA found a file there that it could not read,
// in words for a person; empty when it read the file or there was none to read.
const std::string& last_read_failure();

}  // namespace win32
