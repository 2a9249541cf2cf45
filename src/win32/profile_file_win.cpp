// The profile file on Windows: UTF-16 paths throughout, the new file taking over the old
// one's attributes and access rights before it is renamed over it, everything written through.

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win32/profile_file.h"
#include "win32/profile_text.h"
#include "win32/temporary_names.h"

namespace win32::profile_file {
namespace {

constexpr const char* kNotRegular = "not a regular file";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a replaced file keeps of its attributes; read-only and system files are not written,
// and a changed file is to be archived.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A handle, closed when it goes.
struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  void close() { reset(INVALID_HANDLE_VALUE); }
  void reset(HANDLE h) {
    if (valid()) CloseHandle(handle);
    handle = h;
  }
};

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

// The UTF-16 form of a UTF-8 path; empty when it is none.
std::wstring wide(std::string_view path) {
  if (path.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                       static_cast<int>(path.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), text.data(),
                      size);
  return text;
}

// The system's words for an error, on one line.
std::string reason(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring line = text != nullptr ? text : L"";
  LocalFree(text);
  while (!line.empty() &&
         (line.back() == L'\n' || line.back() == L'\r' || line.back() == L' ' || line.back() == L'.'))
    line.pop_back();
  return line.empty() ? "error " + std::to_string(error) : utf8(line);
}

// The errno value the game tells a person about, for a system error.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    default: return EIO;
  }
}

Failure failure_of(DWORD error) { return Failure(reason(error), errno_of(error)); }

// Right after the call that failed, before anything else can set the last error.
Failure last_failure() { return failure_of(GetLastError()); }

Handle open_existing(const std::wstring& path, DWORD access) {
  return Handle(
      CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads at most kMaxBytes; more tells whether the file holds more.
bool read_bounded(HANDLE file, std::string& bytes, bool& more) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;
  constexpr size_t kLimit = kMaxBytes + 1;
  bytes.resize(
      std::min(static_cast<size_t>(std::max<LONGLONG>(size.QuadPart, 0)) + (size_t{1} << 16), kLimit));
  size_t used = 0;
  while (used < kLimit) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, kLimit));
    DWORD count = 0;
    if (!ReadFile(file, bytes.data() + used,
                  static_cast<DWORD>(std::min<size_t>(bytes.size() - used, 1 << 30)), &count, nullptr))
      return false;
    if (count == 0) break;
    used += count;
  }
  more = used > kMaxBytes;
  bytes.resize(std::min(used, kMaxBytes));
  return true;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30)), &count,
                   nullptr))
      return false;
    bytes.remove_prefix(count);
  }
  return true;
}

bool delete_on_close(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Where a write lands: the file, its folder (with its separator) and its name in the folder.
struct Place {
  std::wstring file;
  std::wstring folder;
  std::wstring name;

  explicit Place(std::wstring path) : file(std::move(path)) {
    const size_t separator = file.find_last_of(L"\\/");
    folder = separator == std::wstring::npos ? L"" : file.substr(0, separator + 1);
    name = separator == std::wstring::npos ? file : file.substr(separator + 1);
  }
};

// The file an open handle reaches, links followed: where its new content must go.
std::wstring final_path(HANDLE file, const std::wstring& fallback) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fallback;
    if (length < path.size()) return path.substr(0, length);
    path.resize(length + 1);
  }
}

// Removes the temporary files that writes killed on the way left in the folder. A write
// under way keeps its own open without sharing, so it cannot be deleted.
void remove_leftovers(const Place& place) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = place.folder + place.name + L".~*.tmp";
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::string target = utf8(place.name);
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (is_temporary_name(utf8(found.cFileName), target))
      DeleteFileW((place.folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// What the new file takes over from the one it replaces.
struct Kept {
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  PACL access = nullptr;  // null: the folder's, as any new file has
  bool access_protected = false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() { LocalFree(descriptor); }
};

void keep_from(HANDLE old_file, DWORD attributes, Kept& kept) {
  kept.attributes = (attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  // A file system without access lists has none to keep.
  if (GetSecurityInfo(old_file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &kept.access,
                      nullptr, &kept.descriptor) != ERROR_SUCCESS)
    return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(kept.descriptor, &control, &revision))
    kept.access_protected = (control & SE_DACL_PROTECTED) != 0;
}

Failure take_over(HANDLE file, const Kept& kept) {
  FILE_BASIC_INFO basic{};  // times of zero stay as they are
  basic.FileAttributes = kept.attributes;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return last_failure();
  if (kept.access == nullptr) return {};
  // Unprotected, the list takes the folder's inherited entries anew, as the old one had them.
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (kept.access_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  // The call gives its error as its result and need not set the last error.
  const DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, kept.access, nullptr);
  return error == ERROR_SUCCESS ? Failure() : failure_of(error);
}

// The new file before it replaces the old one: deleted by the system when the process
// ends before it has its place, removed here when the write fails.
struct Temporary {
  Handle file;
  std::wstring name;  // empty while there is none
  ~Temporary() {
    file.close();
    if (!name.empty()) DeleteFileW(name.c_str());
  }
};

// Writes bytes to a new file in the folder of place with what it keeps of the old one,
// written through and closed. The temporary has no name when none could be made.
Failure write_temporary(const Place& place, std::string_view bytes, const Kept& kept, Temporary& temporary) {
  for (int attempt = 0; attempt < 100 && !temporary.file.valid(); ++attempt) {
    const std::wstring name = wide(random_name(utf8(place.folder + place.name)));
    temporary.file.reset(CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                     nullptr));
    if (temporary.file.valid())
      temporary.name = name;
    else if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return failure_of(error);
  }
  if (!temporary.file.valid()) return failure_of(ERROR_FILE_EXISTS);
  // Where the system cannot delete it on its own, a later write removes the leftover.
  const bool deletes_itself = delete_on_close(temporary.file.handle, true);
  if (!write_all(temporary.file.handle, bytes) || !FlushFileBuffers(temporary.file.handle))
    return last_failure();
  if (Failure why = take_over(temporary.file.handle, kept); why.failed()) return why;
  if (deletes_itself && !delete_on_close(temporary.file.handle, false)) return last_failure();
  temporary.file.close();
  return {};
}

// For a folder that takes no new file: rewrites the file from its first changed byte on in
// one write, never shrinking it (so that a kill leaves the old record or the new one), and
// writes it through; on a failure it puts the old bytes back.
Failure rewrite_in_place(const std::wstring& path, std::string_view old_bytes, std::string_view edited) {
  const std::string bytes = profile_text::same_length(old_bytes, edited);
  const size_t same = static_cast<size_t>(std::ranges::mismatch(old_bytes, bytes).in1 - old_bytes.begin());
  const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
  if (!file.valid()) return last_failure();
  const auto write_at = [&](std::string_view tail) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(same);
    return SetFilePointerEx(file.handle, at, nullptr, FILE_BEGIN) && write_all(file.handle, tail);
  };
  if (write_at(std::string_view(bytes).substr(same)) && FlushFileBuffers(file.handle)) return {};
  const Failure failure = last_failure();
  // A write cut short may have grown the file by part of the new bytes.
  if (write_at(old_bytes.substr(same))) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(old_bytes.size());
    if (SetFilePointerEx(file.handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(file.handle))
      FlushFileBuffers(file.handle);
  }
  return failure;
}

}  // namespace

std::optional<std::string> read(const char* path, Failure* unreadable) {
  const std::wstring name = wide(path);
  // A folder cannot be opened as a file either: it is no record.
  const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  const auto cannot = [unreadable](DWORD error) -> std::optional<std::string> {
    // A file that went meanwhile is simply not there.
    if (unreadable != nullptr && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      *unreadable = failure_of(error);
    return std::nullopt;
  };
  const Handle file = open_existing(name, GENERIC_READ);
  if (!file.valid()) return cannot(GetLastError());
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return std::nullopt;
  std::string bytes;
  bool more = false;
  if (!read_bounded(file.handle, bytes, more)) return cannot(GetLastError());
  return bytes;
}

namespace {

Failure replace(const char* path, const Edit& edit) {
  std::wstring target = wide(path);
  if (target.empty()) return Failure("the path is no UTF-8 text", EINVAL);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return last_failure();
  std::string old_bytes;
  Kept kept;
  if (exists) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Failure(std::strerror(EISDIR), EISDIR);
    const Handle file = open_existing(target, GENERIC_READ | READ_CONTROL);
    if (!file.valid()) return last_failure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.handle) != FILE_TYPE_DISK) return Failure(kNotRegular, kNotRegularFile);
    if (!GetFileInformationByHandle(file.handle, &info)) return last_failure();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Failure(std::strerror(EISDIR), EISDIR);
    // As the system's own profile functions: a read-only or system file is not written.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return Failure("the file is read-only", EACCES);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) return Failure("the file is a system file", EACCES);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) target = final_path(file.handle, target);
    if (!open_existing(target, GENERIC_WRITE).valid()) return last_failure();
    bool more = false;
    if (!read_bounded(file.handle, old_bytes, more)) return last_failure();
    if (more) return Failure(std::strerror(EFBIG), EFBIG);  // its end could not be kept
    keep_from(file.handle, info.dwFileAttributes, kept);
  }
  const std::optional<std::string> bytes = edit(old_bytes);
  if (!bytes) return {};

  const Place place(target);
  remove_leftovers(place);
  Temporary temporary;
  if (Failure why = write_temporary(place, *bytes, kept, temporary); why.failed()) {
    if (exists && temporary.name.empty() && why.error == EACCES)
      return rewrite_in_place(target, old_bytes, *bytes);
    return why;
  }
  // One rename in the file system's journal: a crash leaves the old file or the new one.
  if (!MoveFileExW(temporary.name.c_str(), place.file.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_failure();
  temporary.name.clear();
  return {};
}

}  // namespace

bool folder_takes_new_files(const std::string& folder) {
  std::wstring probe = wide(folder);
  if (probe.empty()) return false;
  if (probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
  // A name of the temporaries', so that one a crash left behind is cleaned up with them.
  probe = wide(random_name(utf8(probe) + "nabelo.ini"));
  const Handle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file.valid();
}

bool file_takes_writes(const std::string& path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return false;
  const Handle file(CreateFileW(name.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

Failure rewrite(const char* path, const Edit& edit) {
  Failure failure = replace(path, edit);
  // A program without a console has no stderr: the failure goes to the debugger's log too.
  if (failure.failed())
    OutputDebugStringW(
        wide("nabelo: cannot write " + std::string(path) + ": " + failure.reason + "\n").c_str());
  return failure;
}

void remove_leftovers_of(const char* path) { remove_leftovers(Place(wide(path))); }

}  // namespace win32::profile_file
