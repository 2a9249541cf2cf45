// The record file by the rules of Windows: attributes, UTF-16 paths, leftovers.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "win32/profile.h"
#include "win32/profile_file.h"

namespace {

namespace fs = std::filesystem;

// Goes through u8string() because string() on Windows would convert to the active code page, which
// may not hold Japanese characters. The char8_t text is then copied byte for byte into a plain
// string.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}
// The char8_t string tells fs::path that the bytes are UTF-8; a plain std::string would be read in
// the active code page.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class WindowsProfile : public ::testing::Test {
 protected:
  // A folder with a Japanese name, as a user's folder may be.
  void SetUp() override {
    folder_ = temp_.path() / from_utf8(
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB"
                                 "\xE3\x83\x80");  // 日本語フォルダ
    fs::create_directory(folder_);
  }
  // Clears what a test set on its files, since Windows refuses to delete a read-only file. This
  // runs before temp_ is destroyed, and only the direct entries of the folder are visited.
  void TearDown() override {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  fs::path File(const std::string& name = "nabelo.ini") const { return folder_ / from_utf8(name); }
  std::string Path(const std::string& name = "nabelo.ini") const { return utf8(File(name)); }
  // The stream is a temporary, so the file is closed by the end of the statement and the next call
  // finds no open handle. Binary mode keeps "\r\n" as given.
  void Put(const std::string& bytes, const std::string& name = "nabelo.ini") const {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  // A file that can't be opened gives an empty string, just as an empty file does.
  std::string Get(const std::string& name = "nabelo.ini") const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // For a missing file this is INVALID_FILE_ATTRIBUTES, with all bits set, so a test for a single
  // bit would pass; check the contents as well.
  DWORD Attributes(const std::string& name = "nabelo.ini") const {
    return GetFileAttributesW(File(name).c_str());
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      names.push_back(utf8(entry.path().filename()));
    // Directory order is unspecified, so names are sorted by their bytes, and the lists that tests
    // expect must be in that order too.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes MAX=14 and returns the result and what went to stderr.
  std::pair<win32::BOOL, std::string> Write(const std::string& path) const {
    testing::internal::CaptureStderr();
    const win32::BOOL result = win32::WritePrivateProfileStringA("DATA", "MAX", "14", path.c_str());
    return {result, testing::internal::GetCapturedStderr()};
  }
  std::string Read(const std::string& path) const {
    // Room for 15 characters and the terminator. The empty default makes a missing file, section
    // or key read as "".
    char buffer[16];
    win32::GetPrivateProfileStringA("DATA", "MAX", "", buffer, sizeof buffer, path.c_str());
    return buffer;
  }

  test::TempFolder temp_;
  fs::path folder_;
};

TEST_F(WindowsProfile, ARecordInAFolderWithAJapaneseNameIsReadAndWritten) {
  EXPECT_EQ(Read(Path()), "");
  EXPECT_EQ(Write(Path()), std::pair(win32::TRUE, std::string()));
  EXPECT_EQ(Get(), "[DATA]\r\nMAX=14\r\n");
  EXPECT_EQ(Read(Path()), "14");
  // A file with a Japanese name too, beside a copy renamed by its user.
  const std::string renamed = Path("\xE3\x81\xAA\xE3\x81\xB9.ini");  // なべ.ini
  EXPECT_EQ(Write(renamed), std::pair(win32::TRUE, std::string()));
  EXPECT_EQ(Read(renamed), "14");
  // The byte 'n' (0x6E) sorts before 0xE3, so the Japanese name comes last.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"nabelo.ini", "\xE3\x81\xAA\xE3\x81\xB9.ini"}));
}

TEST_F(WindowsProfile, AReadOnlyOrSystemRecordIsNotWrittenAndKeepsItsAttributes) {
  struct Case {
    const char* name;
    DWORD attributes;
    const char* reason;
  } const cases[] = {
      {"read-only", FILE_ATTRIBUTE_READONLY, "the file is read-only"},
      {"read-only and hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, "the file is read-only"},
      {"system", FILE_ATTRIBUTE_SYSTEM, "the file is a system file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the attributes of the round before, which would block both the write and Put below.
    // In the first round there is no file yet and the failed call doesn't matter.
    SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_NORMAL);
    // A write that works first: a failure like the one before it would print no line.
    ASSERT_EQ(Write(Path()).first, win32::TRUE);
    // The old value 3 differs from the 14 that Write sends, so a write that got through would show
    // in the contents.
    Put("[DATA]\r\nMAX=3\r\n");
    ASSERT_NE(SetFileAttributesW(File().c_str(), c.attributes), 0);
    EXPECT_EQ(Write(Path()),
              std::pair(win32::FALSE, "nabelo: cannot write " + Path() + ": " + c.reason + "\n"));
    EXPECT_EQ(Get(), "[DATA]\r\nMAX=3\r\n");
    // The mask drops bits that the file system may set by itself, such as the archive bit.
    EXPECT_EQ(Attributes() & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              c.attributes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"nabelo.ini"});
  }
}

TEST_F(WindowsProfile, AHiddenRecordIsReplacedAndStaysHidden) {
  Put("[DATA]\r\nMAX=3\r\nKATCHI=2\r\n");
  ASSERT_NE(SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  EXPECT_EQ(Write(Path()), std::pair(win32::TRUE, std::string()));
  EXPECT_EQ(Get(), "[DATA]\r\nMAX=14\r\nKATCHI=2\r\n");
  EXPECT_NE(Attributes() & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"nabelo.ini"}) << "no temporary is left";
}

// The file's access list in the system's text form; empty when there is none to read.
std::wstring access_list(const fs::path& file) {
  // Both the descriptor and the text are allocated by the system and must be released with
  // LocalFree, which accepts null when the conversion failed.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  wchar_t* text = nullptr;
  std::wstring list;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text, nullptr))
    list = text;
  LocalFree(text);
  LocalFree(descriptor);
  return list;
}

TEST_F(WindowsProfile, AReplacedRecordKeepsItsAccessList) {
  Put("[DATA]\r\nMAX=3\r\n");
  // Everyone may change it, the users of the machine only read it; nothing from the folder.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)",
                                                                   SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = 0;  // the platform's TRUE and FALSE are ours beside its headers
  BOOL defaulted = 0;
  PACL list = nullptr;
  // The list points into the memory of wanted, so wanted may be freed only after the list has been
  // applied.
  GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted);
  // The function takes a non-const pointer, hence data() on a temporary string, which lives until
  // the call ends. The PROTECTED flag keeps inheritable entries of the folder out of the file's
  // list.
  const DWORD set = SetNamedSecurityInfoW(File().wstring().data(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, list, nullptr);
  LocalFree(wanted);
  // The list is read back instead of compared with the text above, as the system may write the
  // same rights in another form.
  const std::wstring before = access_list(File());
  if (set != ERROR_SUCCESS || before.empty()) GTEST_SKIP() << "no access lists on this file system";
  EXPECT_EQ(Write(Path()), std::pair(win32::TRUE, std::string()));
  EXPECT_EQ(Read(Path()), "14");
  EXPECT_EQ(access_list(File()), before);
}

TEST_F(WindowsProfile, LeftoversOfKilledWritesGoAndAWriteUnderWayKeepsItsOwn) {
  // A leftover is the record's name, ".~", six characters and ".tmp". The three names below each
  // miss by one thing: five characters, a longer ending, another record's name.
  Put("[DATA]\r\nMAX=99\r\n", "nabelo.ini.~Ab3dE9.tmp");
  for (const char* kept : {"nabelo.ini.~Ab3dE.tmp", "nabelo.ini.~Ab3dE9.tmpx", "other.ini.~Ab3dE9.tmp"})
    Put("kept", kept);
  // Another write's temporary, open without sharing as a write keeps it.
  Put("", "nabelo.ini.~Busy00.tmp");
  // Share mode 0 makes any other attempt to open or delete the file fail while the handle is open,
  // so Write has to run before CloseHandle.
  const HANDLE busy = CreateFileW(File("nabelo.ini.~Busy00.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Write(Path()), std::pair(win32::TRUE, std::string()));
  CloseHandle(busy);
  EXPECT_EQ(Read(Path()), "14");
  // Only "nabelo.ini.~Ab3dE9.tmp" is gone. "~Ab3dE.tmp" sorts before "~Ab3dE9.tmpx" because '.'
  // (0x2E) is less than '9' (0x39).
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"nabelo.ini", "nabelo.ini.~Ab3dE.tmp", "nabelo.ini.~Ab3dE9.tmpx",
                                      "nabelo.ini.~Busy00.tmp", "other.ini.~Ab3dE9.tmp"}));
}

TEST_F(WindowsProfile, AMissingFolderIsNotMadeAndTheWriteFails) {
  const std::string path = Path("missing\\nabelo.ini");
  const auto [result, printed] = Write(path);
  EXPECT_EQ(result, win32::FALSE);
  // Only the start of the line is fixed here, not the reason after it; the count below checks that
  // exactly one line was printed.
  EXPECT_TRUE(printed.starts_with("nabelo: cannot write " + path + ": ")) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// The probe that decides whether the record stays beside the program.
TEST_F(WindowsProfile, AFolderTakesNewFilesWhenOneCanBeMadeThereAndTheProbeLeavesNothing) {
  EXPECT_TRUE(win32::profile_file::folder_takes_new_files(utf8(folder_)));
  EXPECT_TRUE(win32::profile_file::folder_takes_new_files(utf8(folder_) + "\\"));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  // An existing path that is a plain file must be refused as well, and the last check shows that
  // asking about "missing" did not create it.
  Put("not a folder", "file");
  EXPECT_FALSE(win32::profile_file::folder_takes_new_files(Path("file")));
  EXPECT_FALSE(win32::profile_file::folder_takes_new_files(Path("missing")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
}

TEST_F(WindowsProfile, APathThatIsNoUtf8IsRefused) {
  // The byte 0xFF occurs in no valid UTF-8 text. It is added after Path() has done its
  // conversions, because from_utf8 needs valid input.
  const std::string path = Path() + "\xFF";
  EXPECT_EQ(Write(path),
            std::pair(win32::FALSE, "nabelo: cannot write " + path + ": the path is no UTF-8 text\n"));
  EXPECT_EQ(Read(path), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

}  // namespace
