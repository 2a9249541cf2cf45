// The name the copies for one record meet by on Windows: every way of reaching the file.

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/copy_key.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

fs::path short_name(const fs::path& path) {
  std::wstring name(32768, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), name.data(), static_cast<DWORD>(name.size()));
  name.resize(length < name.size() ? length : 0);
  return name;
}

fs::path in_upper_case(const fs::path& path) {
  std::wstring name = path.wstring();
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// A junction at `at` to the folder `target`, as mklink /J makes one; false where the file
// system has none.
bool make_junction(const fs::path& at, const fs::path& target) {
  if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
  const HANDLE folder = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  // The mount point layout: tag, sizes, then both names, each ending in a null.
  struct Header {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
  };
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::vector<char> buffer(sizeof(Header) + substitute_bytes + print_bytes + 2 * sizeof(wchar_t));
  Header header{IO_REPARSE_TAG_MOUNT_POINT,
                static_cast<WORD>(buffer.size() - 8),
                0,
                0,
                substitute_bytes,
                static_cast<WORD>(substitute_bytes + sizeof(wchar_t)),
                print_bytes};
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + sizeof header + substitute_bytes + sizeof(wchar_t), print.data(), print_bytes);
  DWORD returned = 0;
  const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(folder);
  return made;
}

// Whether the system's final path of `path` is `target`'s.
bool resolves_to(const fs::path& path, const fs::path& target) {
  const auto final_path = [](const fs::path& p) {
    std::wstring name(32768, L'\0');
    const HANDLE handle = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    const DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    CloseHandle(handle);
    name.resize(length < name.size() ? length : 0);
    return name;
  };
  const std::wstring resolved = final_path(path);
  return !resolved.empty() && resolved == final_path(target);
}

TEST(RecordCopyKey, EveryWayToOneRecordMeetsAndAnotherRecordDoesNot) {
  test::TempFolder temp;
  const fs::path folder = temp.path() / "Nabelo Long Folder Name";
  fs::create_directory(folder);
  const fs::path record = folder / "nabelo.ini";
  std::ofstream(record) << "[DATA]\r\n";
  const std::string key = forms::record_copy_key(utf8(record));

  struct Case {
    std::string name;
    fs::path path;
    bool same;
  };
  std::vector<Case> cases = {
      {"as written", record, true},
      {"in upper case", in_upper_case(record), true},
      {"by a dot-dot step", folder / ".." / folder.filename() / "nabelo.ini", true},
      {"another record beside it", folder / "other.ini", false},
  };
  const fs::path short_folder = short_name(folder);
  ASSERT_FALSE(short_folder.empty());
  if (short_folder.filename() != folder.filename())
    cases.push_back({"by its folder's short name", short_folder / "nabelo.ini", true});
  else
    ADD_FAILURE() << "no short name to try: " << short_folder;
  // Where the system makes them and resolves them in a final path (wine does neither for
  // junctions, and keeps its links as written).
  const fs::path junction = temp.path() / "junction";
  if (make_junction(junction, folder) && resolves_to(junction, folder))
    cases.push_back({"through a junction", junction / "nabelo.ini", true});
  else
    std::printf("no junction to try here\n");
  const fs::path link = temp.path() / "link";
  if (CreateSymbolicLinkW(link.c_str(), folder.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      resolves_to(link, folder))
    cases.push_back({"through a link to its folder", link / "nabelo.ini", true});
  else
    std::printf("no link to try here\n");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + utf8(c.path));
    EXPECT_EQ(forms::record_copy_key(utf8(c.path)) == key, c.same);
  }
  // A record not made yet meets the same way by its folder.
  const std::string new_key = forms::record_copy_key(utf8(folder / "new.ini"));
  EXPECT_EQ(forms::record_copy_key(utf8(short_folder / "new.ini")), new_key);
  EXPECT_EQ(forms::record_copy_key(utf8(in_upper_case(folder) / "NEW.INI")), new_key);
  EXPECT_NE(new_key, key);
}

}  // namespace
