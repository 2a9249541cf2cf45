#include "unreadable_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace test {

namespace fs = std::filesystem;

UnreadableFile::UnreadableFile(const fs::path& file) : file_(file) {
#ifdef _WIN32
  const HANDLE held =
      CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ok_ = held != INVALID_HANDLE_VALUE;
  if (ok_) handle_ = held;
#else
  std::error_code error;
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::replace, error);
  ok_ = !error;
#endif
}

void UnreadableFile::release() {
  if (!ok_) return;
  ok_ = false;
#ifdef _WIN32
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
#else
  std::error_code ignored;
  fs::permissions(
      file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
      fs::perm_options::replace, ignored);
#endif
}

}  // namespace test
