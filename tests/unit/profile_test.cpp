/*
 * Checks reading and writing of INI-style profiles through real files, mostly with tables whose
 * rows give the bytes before, the call, and the result or bytes after. Each fixture test gets its
 * own folder; rows put a file there, call the profile functions, then compare the return value,
 * the file and the folder's entries, so that a leftover temporary shows up. Failing writes are
 * also judged by their line on stderr, which is printed once for a run of like failures, so the
 * order of calls matters. The last part collects failures as text instead of asserting, because
 * the same rows run a second time in a child process under another user, which sends its failures
 * back through a pipe.
 */
#include "win32/profile.h"
#include "win32/profile_file.h"
#include "win32/profile_text.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
// What tests files by the rules of POSIX systems runs there alone.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace win32;
using namespace std::string_literals;
namespace fs = std::filesystem;

// A file's bytes in a table of cases, NUL bytes and all; null: no file.
struct Bytes {
  // Not explicit, so a table row can hold a plain literal or nullptr. An empty literal means an
  // empty file, which is a different case from no file, and a literal is cut at its first NUL.
  Bytes(const char* text) {
    if (text != nullptr) value = text;
  }
  // Keeps the whole string including NUL bytes, which the UTF-16 rows need: half the bytes of
  // their ASCII characters are zero.
  Bytes(std::string text) : value(std::move(text)) {}
  std::optional<std::string> value;
};

// Text as a UTF-16 file saves it: its byte order mark, then each code unit.
std::string utf16(std::u16string_view text, bool big_endian = false) {
  std::string bytes;
  // The mark goes in as an ordinary first code unit, so the loop below gives it the right byte
  // order by itself: FF FE for little endian, FE FF for big endian.
  const std::u16string units = u"\uFEFF"s.append(text);
  for (const char16_t unit : units) {
    // U+65E5, for example, splits into 65 and E5 and is saved as E5 65 in little endian, 65 E5 in
    // big endian. Surrogates pass through unchecked, so rows can hold a lone one.
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}
std::string utf16be(std::u16string_view text) { return utf16(text, true); }

// A fresh folder under /tmp for each test, holding at most the profile and what a write leaves.
class ProfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    temp_.emplace();
    folder_ = temp_->path().string();
#else
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/nabelo-profile-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
    folder_ = name;
#endif
  }
  void TearDown() override {
    std::error_code ignored;
    // A folder without write permission would not let its entries be removed, so the owner's
    // rights come back first. The error_code forms keep a failed cleanup from throwing out of
    // TearDown.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name = "nabelo.ini") const { return folder_ + "/" + name; }

  // Null bytes: no file.
  void Put(const Bytes& bytes, const std::string& name = "nabelo.ini") const {
    // Removing first gives every row a new file. Opening over the old one would keep its mode and
    // would write through a link.
    fs::remove(Path(name));
    if (bytes.value) std::ofstream(Path(name), std::ios::binary) << *bytes.value;
  }
  // No value means that the file could not be opened; an empty file gives an empty string. Tests
  // of deletion and of missing files depend on that difference.
  std::optional<std::string> Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::optional<std::string> Get() const { return Get(Path()); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted to compare equal to a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> OnlyTheProfile() const { return {"nabelo.ini"}; }

  std::string folder_;
#ifdef _WIN32
  // Optional because the folder is made in SetUp. It has to live as long as the fixture, since
  // folder_ holds just its path.
  std::optional<test::TempFolder> temp_;
#endif
};

// ---------------------------------------------------------------- reading

using ProfileRead = ProfileFolder;

TEST_F(ProfileRead, FindsValuesByTheProfileFileRules) {
  struct Case {
    const char* name;
    Bytes file;
    const char* section;
    const char* key;
    const char* default_value;
    // A std::string, so that its size can be checked against the returned count, which leaves out
    // the terminating NUL: "x y" must give 3 with a NUL at index 3.
    std::string want;
  } const cases[] = {
      {"double quotes go", "[S]\nk=\"x y\"\n", "S", "k", "d", "x y"},
      {"single quotes go", "[S]\nk='x'\n", "S", "k", "d", "x"},
      {"blanks inside quotes stay", "[S]\nk=  \" x \"  \n", "S", "k", "d", " x "},
      {"only one pair of quotes goes", "[S]\nk=\"\"x\"\"\n", "S", "k", "d", "\"x\""},
      {"empty quotes give empty text", "[S]\nk=\"\"\n", "S", "k", "d", ""},
      {"mismatched quotes stay", "[S]\nk=\"x'\n", "S", "k", "d", "\"x'"},
      {"a lone quote stays", "[S]\nk=\"\n", "S", "k", "d", "\""},
      {"an opening quote alone stays", "[S]\nk=\"x\n", "S", "k", "d", "\"x"},
      {"names match in any case", "[Data]\nKatchi=1\n", "DATA", "kATCHI", "d", "1"},
      {"blanks and tabs around names and value", "  [ \tS ]\n \t k \t=  v w \t\n", "S", "k", "d", "v w"},
      {"blanks around the asked names", "[S]\nk=v\n", " S\t", "\tk ", "d", "v"},
      {"text after the bracket is ignored", "[S] ; note\nk=v\n", "S", "k", "d", "v"},
      {"split at the first equals", "[S]\nk = a=b\n", "S", "k", "d", "a=b"},
      {"an empty value is no default", "[S]\nk=\n", "S", "k", "d", ""},
      {"a blank value is empty", "[S]\nk= \t \n", "S", "k", "d", ""},
      {"comment lines are skipped", "[S]\n;k=hidden\n  ;k=hidden too\nk=v\n", "S", "k", "d", "v"},
      {"a commented key is missing", "[S]\n ; k=hidden\n", "S", "k", "d", "d"},
      {"a line without equals is no key", "[S]\nk\nk v\n", "S", "k", "d", "d"},
      {"a line without equals hides a later value of its name", "[S]\n k \nk=v\n", "S", "k", "d", "d"},
      {"the first of two keys wins", "[S]\nk=1\nK=2\n", "S", "k", "d", "1"},
      {"the first of two sections wins", "[S]\nk=1\n[T]\n[s]\nk=2\n", "S", "k", "d", "1"},
      {"keys of a later equal section are not seen", "[S]\na=1\n[s]\nb=2\n", "S", "b", "d", "d"},
      {"a key of the next section is not seen", "[S]\n[T]\nk=v\n", "S", "k", "d", "d"},
      {"an unclosed header ends no section", "[S]\n[T\nk=v\n", "S", "k", "d", "v"},
      {"keys before any section belong to none", "k=v\n[S]\n", "S", "k", "d", "d"},
      {"keys before any section are not the empty section", "k=v\n", "", "k", "d", "d"},
      {"CRLF lines", "[S]\r\nk = v \r\nj=w\r\n", "S", "k", "d", "v"},
      {"CRLF quoted value", "[S]\r\nk=\"v\"\r\n", "S", "k", "d", "v"},
      {"a lone trailing CR", "[S]\r\nk=v\r", "S", "k", "d", "v"},
      {"no final line ending", "[S]\nk=v", "S", "k", "d", "v"},
      {"CR-only lines", "[S]\rk = v \rj=w\r", "S", "k", "d", "v"},
      {"a run of mixed endings is one line break", "[S]\r\n\n\r\r\nk=v\r\r\nj=w", "S", "k", "d", "v"},
      {"VT, FF and ^Z are trimmed", "\v[S]\f\n\x1a k\v=\f v \x1a\n", "S", "k", "d", "v"},
      {"0x01 and 0xA0 are not trimmed", "[S]\nk=\x01v\xA0\n", "S", "k", "d", "\x01v\xA0"},
      {"a section name runs to the last bracket", "[x]y]\nk=v\n", "x]y", "k", "d", "v"},
      {"text after the last bracket is ignored", "[ x ] y ] z\nk=v\n", "x ] y", "k", "d", "v"},
      {"a bracket line without a closing one is a key", "[S]\n[y = 1\n", "S", "[y", "d", "1"},
      {"a byte order mark is skipped", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "d", "v"},
      {"a UTF-8 file gives valid UTF-8", "\xEF\xBB\xBF[S]\nk=a\xFF\xE3\x81\x82\n", "S", "k", "d",
       "a\xEF\xBF\xBD\xE3\x81\x82"},
      {"other files give their bytes", "[S]\nk=a\xFF\xE3\x81\x82\n", "S", "k", "d", "a\xFF\xE3\x81\x82"},
      {"a mark further on is no mark", "[S]\n\xEF\xBB\xBFk=v\n", "S", "k", "d", "d"},
      {"a UTF-16 file, little endian", utf16(u"[メモ]\r\n k = 日付\xD83D\xDE00 \r\n"),
       "\xE3\x83\xA1\xE3\x83\xA2", "K", "d", "\xE6\x97\xA5\xE4\xBB\x98\xF0\x9F\x98\x80"},
      {"a UTF-16 file, big endian", utf16be(u"[S]\nk=日付\n"), "S", "k", "d", "\xE6\x97\xA5\xE4\xBB\x98"},
      {"a lone surrogate of a UTF-16 file reads as U+FFFD", utf16(u"[S]\rk=a\xDC00\r"), "S", "k", "d",
       "a\xEF\xBF\xBD"},
      {"key missing in a present section", "[S]\nj=1\n", "S", "k", "dflt", "dflt"},
      {"section missing", "[T]\nk=1\n", "S", "k", "dflt", "dflt"},
      {"file missing", nullptr, "S", "k", "dflt", "dflt"},
      {"empty file", "", "S", "k", "dflt", "dflt"},
      {"null default is empty text", "[S]\n", "S", "k", nullptr, ""},
      {"default loses trailing blanks only", nullptr, "S", "k", " d e  ", " d e"},
      {"a blank default is empty text", nullptr, "S", "k", "   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.file);
    char buffer[64];
    // The filler makes a missing terminator visible; a zeroed buffer would hide it.
    std::memset(buffer, '#', sizeof buffer);
    const DWORD count =
        GetPrivateProfileStringA(c.section, c.key, c.default_value, buffer, sizeof buffer, Path().c_str());
    // The count is capped by the buffer's size here and below, so a wrong count fails the test
    // instead of reading past the array.
    EXPECT_EQ(std::string(buffer, std::min<size_t>(count, sizeof buffer)), c.want);
    EXPECT_EQ(count, c.want.size());
    EXPECT_EQ(buffer[std::min<size_t>(count, sizeof buffer - 1)], '\0');
  }
}

TEST_F(ProfileRead, CutsLongTextToSizeMinusOneAndTerminatesIt) {
  const std::string value(600, 'v');
  Put(("[S]\nk=" + value + "\n").c_str());
  const std::string fallback(600, 'd');
  struct Case {
    DWORD size;
    // The 600 characters need 601 bytes with their terminator: 601 is the smallest size that
    // returns all of them, 600 cuts one off, and 1 leaves room for the NUL alone.
    DWORD want;
  } const cases[] = {{511, 510}, {600, 599}, {601, 600}, {700, 600}, {2, 1}, {1, 0}};
  for (const char* key : {"k", "missing"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + " with size " + std::to_string(c.size));
      // Eight filler bytes beyond the size passed to the call catch a write past it, at
      // buffer[c.size].
      std::vector<char> buffer(c.size + 8, '#');
      const DWORD count =
          GetPrivateProfileStringA("S", key, fallback.c_str(), buffer.data(), c.size, Path().c_str());
      EXPECT_EQ(count, c.want);
      // Comparing with a std::string compares the characters; two const char pointers would
      // compare addresses. A found value and the default must be cut by the same rule.
      const std::string& source = key == std::string("k") ? value : fallback;
      EXPECT_EQ(std::string(buffer.data(), c.want), source.substr(0, c.want));
      EXPECT_EQ(buffer[c.want], '\0');
      EXPECT_EQ(buffer[c.size], '#') << "wrote past size";
    }
  }
}

TEST_F(ProfileRead, SizeZeroWritesNothing) {
  Put("[S]\nk=v\n");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "d", buffer, 0, Path().c_str()), 0u);
  // With both names null the call lists sections, and that form must leave a buffer of size zero
  // alone as well.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST_F(ProfileRead, NullNamesListSectionsOrKeysAsOftenAsTheFileHoldsThem) {
  Put("k=0\n[A]\na=1\nB=2\nb=3\n=4\n;x=1\nnot a key\n[b]\nz=1\n[ C ] c\n[a]\ny=1\n[ ]\nq=1\n[]\n");
  struct Case {
    const char* name;
    const char* section;
    DWORD size;
    // Each name ends in a NUL and one more NUL ends the list, so the rows use string literals with
    // the s suffix, which keep the zeros inside.
    std::string want;  // the bytes up to and with the list's last NUL
    // A list that fits counts all but its last NUL: the four section names take 9 bytes and count
    // 8. A cut list ends in two NULs and counts neither, so size 6 gives 4 and size 5 gives 3. The
    // default given for an empty list is plain text with one NUL.
    DWORD count;
  } const cases[] = {
      {"sections without the empty names", nullptr, 64, "A\0b\0C\0a\0\0"s, 8},
      {"sections, exactly fitting", nullptr, 9, "A\0b\0C\0a\0\0"s, 8},
      {"sections, cut", nullptr, 6, "A\0b\0\0\0"s, 4},
      {"sections, cut inside a name", nullptr, 5, "A\0b\0\0"s, 3},
      {"sections, size 1", nullptr, 1, "\0"s, 0},
      {"keys of the first equal section without the empty name", "a", 64, "a\0B\0b\0\0"s, 6},
      {"keys, cut", "A", 4, "a\0\0\0"s, 2},
      {"keys of the section with the empty name", "", 64, "q\0\0"s, 2},
      {"keys of a missing section are the default", "Q", 64, "d\0"s, 1},
      {"keys of a section without keys are the default", "c", 64, "d\0"s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(c.size + 8, '#');
    EXPECT_EQ(GetPrivateProfileStringA(c.section, nullptr, "d", buffer.data(), c.size, Path().c_str()),
              c.count);
    EXPECT_EQ(std::string(buffer.data(), c.want.size()), c.want);
    EXPECT_EQ(buffer[c.size], '#') << "wrote past size";
  }
}

TEST_F(ProfileRead, NullBufferOrPathIsHandled) {
  Put("[S]\nk=v\n");
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "d", nullptr, 16, Path().c_str()), 0u);
  char buffer[16];
  // A null path reads like a missing file, so the default comes back with its length, 4.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "dflt", buffer, sizeof buffer, nullptr), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

#ifndef _WIN32
// Only regular files are opened, without waiting on anything else; none of these blocks.
TEST_F(ProfileRead, FilesThatAreNoRegularFilesReadAsMissingAndAreNotWritten) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    // The text expected after the path in the error line: the system's message for a directory,
    // and a fixed phrase for the other kinds, which have no errno of their own here.
    std::string reason;
  } const cases[] = {
      {"a directory", [](const std::string& path) { fs::create_directory(path); }, std::strerror(EISDIR)},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to an endless device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left. For a symbolic link this removes the link and not the
    // device it points to.
    fs::remove_all(Path());
    c.make(Path());
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "dflt", buffer, sizeof buffer, Path().c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    // A write that works in between, or a failure like the row before would print nothing.
    ASSERT_EQ(WritePrivateProfileStringA("S", "k", "1", Path("works.ini").c_str()), TRUE);
    // Removed again so that the check at the end of the row finds the profile's name alone in the
    // folder.
    fs::remove(Path("works.ini"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "1", Path().c_str()), FALSE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nabelo: cannot write " + Path() + ": " + c.reason + "\n");
    // The directory, FIFO or link must still be there under its name, with no temporary beside it.
    EXPECT_EQ(Entries(), OnlyTheProfile());
  }
}
#endif

// A file beyond the bound: what it starts with is read, and a write, which could not keep
// its end, fails.
TEST_F(ProfileRead, AHugeFileIsReadUpToTheBoundAndNotWritten) {
  const std::string head = "[DATA]\nMAX=3\n";
  Put(head.c_str());
  // 65 times 2^20 is 68157440 bytes. The type is spelled out so that the shift is done in the type
  // that resize_file takes.
  const auto size = uintmax_t{65} << 20;
  fs::resize_file(Path(), size);  // sparse: NUL bytes to the end
  char buffer[16];
  // Text in front of the bound is still found although NUL bytes follow it up to the end of the
  // file.
  EXPECT_EQ(GetPrivateProfileStringA("DATA", "MAX", "", buffer, sizeof buffer, Path().c_str()), 1u);
  EXPECT_STREQ(buffer, "3");
  testing::internal::CaptureStderr();
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAX", "14", Path().c_str()), FALSE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nabelo: cannot write " + Path() + ": " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(fs::file_size(Path()), static_cast<uintmax_t>(size));
  std::ifstream in(Path(), std::ios::binary);
  // Reads back the first bytes alone, so the test does not load the whole file to see that the
  // start is unchanged.
  std::string start(head.size(), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, head);
}

TEST_F(ProfileRead, AFileOfExactlyTheBoundIsWrittenAndOneByteMoreIsNot) {
  const std::string head = "[DATA]\nMAX=3\n";
  for (const size_t size : {win32::profile_file::kMaxBytes, win32::profile_file::kMaxBytes + 1}) {
    SCOPED_TRACE(size);
    Put(head.c_str());
    fs::resize_file(Path(), size);  // NUL bytes to the end
    // The limit is inclusive: a file of kMaxBytes may be written, one of kMaxBytes + 1 may not.
    const bool within = size <= win32::profile_file::kMaxBytes;
    // Captured just to keep the expected error line out of the test's output; the text itself is
    // dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAX", "4", Path().c_str()), within ? TRUE : FALSE);
    testing::internal::GetCapturedStderr();
    std::ifstream in(Path(), std::ios::binary);
    std::string start(head.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // "4" is as long as "3", so a successful write changes one byte and the size below stays the
    // same in both rounds.
    EXPECT_EQ(start, within ? "[DATA]\nMAX=4\n" : head);
    in.close();
    EXPECT_EQ(fs::file_size(Path()), size);
  }
}

// ---------------------------------------------------------------- writing

struct WriteCase {
  const char* name;
  Bytes before;
  const char* section;
  const char* key;
  const char* value;
  Bytes after;
};

class ProfileWrite : public ProfileFolder {
 protected:
  void ExpectWrites(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(c.name);
      Put(c.before);
      EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, Path().c_str()), TRUE);
      // A file that already has line breaks must keep to its own kind, so the row's bytes are
      // compared as they stand. With no file, an empty one or a bare byte order mark there is no
      // break to follow, and the expected text goes through in_new_file first.
      const bool had_breaks = c.before.value && c.before.value->find_first_of("\r\n") != std::string::npos;
      EXPECT_EQ(Get(), !c.after.value
                           ? std::nullopt
                           : std::optional(had_breaks ? *c.after.value : test::in_new_file(*c.after.value)));
      // When no file is expected the folder must be empty, which also shows that deleting from a
      // missing file does not create one.
      EXPECT_EQ(Entries(), !c.after.value ? std::vector<std::string>{} : OnlyTheProfile())
          << "a temporary file is left";
    }
  }
};

TEST_F(ProfileWrite, EditKeepsEveryOtherByte) {
  // The edited line is written anew as name, equals sign and value, with the name as the file
  // spells it: "  Key = old  ; c" becomes "Key=new". Its indentation goes, and so does "; c",
  // which belongs to the old value and is no comment. The line's own ending stays, as does
  // everything outside the line, even bytes that are not valid text, such as a lone surrogate or
  // an odd last byte.
  ExpectWrites({
      {"LF", "; top\n[A]\nkey=1\n\n[S]\n  Key = old  ; c\n other = 2 \n\n[s]\nkey=dup\n", "S", "key", "new",
       "; top\n[A]\nkey=1\n\n[S]\nKey=new\n other = 2 \n\n[s]\nkey=dup\n"},
      {"CRLF",
       "; top\r\n[A]\r\nkey=1\r\n\r\n[S]\r\n  Key = old  ; c\r\n other = 2 \r\n\r\n[s]\r\nkey=dup\r\n", "S",
       "key", "new", "; top\r\n[A]\r\nkey=1\r\n\r\n[S]\r\nKey=new\r\n other = 2 \r\n\r\n[s]\r\nkey=dup\r\n"},
      {"mixed endings stay as they are", "[S]\r\nk=old\nj=1\r\n", "S", "k", "new", "[S]\r\nk=new\nj=1\r\n"},
      {"only the first of two equal keys", "[S]\nk=1\nk=2\n", "S", "k", "9", "[S]\nk=9\nk=2\n"},
      {"a line without equals is the key written", "[S]\nk\nk=2\n", "S", "k", "9", "[S]\nk=9\nk=2\n"},
      {"found in any case, written in the file's spelling", "[data]\nkatchi=0\n", "DATA", "KATCHI", "1",
       "[data]\nkatchi=1\n"},
      {"CR-only", "[S]\rk=old\rj=1\r", "S", "k", "new", "[S]\rk=new\rj=1\r"},
      {"a section named to its last bracket", "[x]y] ; c\nk=1\n", "x]y", "k", "2", "[x]y] ; c\nk=2\n"},
      {"a key that starts with a bracket", "[S]\n[y=1\n", "S", "[y", "2", "[S]\n[y=2\n"},
      {"the byte order mark stays", "\xEF\xBB\xBF[S]\r\nk=old\r\n", "S", "k", "new",
       "\xEF\xBB\xBF[S]\r\nk=new\r\n"},
      {"a UTF-8 file gets valid UTF-8", "\xEF\xBB\xBF[S]\nk=old\n", "S", "k", "a\xFF",
       "\xEF\xBB\xBF[S]\nk=a\xEF\xBF\xBD\n"},
      {"other files get the bytes as given", "[S]\nk=old\n", "S", "k", "a\xFF", "[S]\nk=a\xFF\n"},
      {"last line without ending", "[S]\nk=old", "S", "k", "new", "[S]\nk=new"},
      {"last line with a lone CR", "[S]\r\nk=old\r", "S", "k", "new", "[S]\r\nk=new\r"},
      {"empty value", "[S]\nk=old\n", "S", "k", "", "[S]\nk=\n"},
      {"a UTF-16 file stays UTF-16, little endian", utf16(u"[S]\r\nk=old\r\nj=日付\xD83D\xDE00\r\n"), "S",
       "k", "\xE6\x96\xB0", utf16(u"[S]\r\nk=新\r\nj=日付\xD83D\xDE00\r\n")},
      {"a UTF-16 file stays UTF-16, big endian", utf16be(u"[S]\nk=old\n"), "S", "k", "12",
       utf16be(u"[S]\nk=12\n")},
      {"a UTF-16 file gets valid text", utf16(u"[S]\nk=old\n"), "S", "k", "a\xFF",
       utf16(u"[S]\nk=a\xFFFD\n")},
      {"a lone surrogate and an odd last byte of a UTF-16 file stay", utf16(u"[S]\nx=\xDC00\nk=1\n") + "A",
       "S", "k", "2", utf16(u"[S]\nx=\xDC00\nk=2\n") + "A"},
  });
}

TEST_F(ProfileWrite, NewKeyGoesRightAfterTheLastKeyOfItsSection) {
  // The new line follows the last line of the section that holds a key, not the section's end, so
  // blank lines and comments leading up to the next header stay with that header. A section
  // without keys takes it right below its own header. If the last key's line has no complete
  // ending, that is completed first: in a CRLF file "a=1" with a lone CR becomes "a=1", CR, LF
  // before "c=3" is added.
  ExpectWrites({
      {"before the next section", "[A]\na=1\n[B]\nb=1\n", "A", "c", "3", "[A]\na=1\nc=3\n[B]\nb=1\n"},
      {"before blank lines and a comment", "[A]\na=1\n\n; about B\n\n[B]\n", "A", "c", "3",
       "[A]\na=1\nc=3\n\n; about B\n\n[B]\n"},
      {"before trailing blank lines", "[A]\na=1\n\n\n", "A", "c", "3", "[A]\na=1\nc=3\n\n\n"},
      {"after a line that is no key", "[A]\na=1\nnot a key\nb=2\n", "A", "c", "3",
       "[A]\na=1\nnot a key\nb=2\nc=3\n"},
      {"right after the header of a section without keys", "[A]\n\n[B]\n", "A", "c", "3",
       "[A]\nc=3\n\n[B]\n"},
      {"into the first of two equal sections", "[A]\na=1\n[B]\n[a]\n", "A", "c", "3",
       "[A]\na=1\nc=3\n[B]\n[a]\n"},
      {"CRLF", "[A]\r\na=1\r\n\r\n[B]\r\n", "A", "c", "3", "[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\n"},
      {"after a last line without ending", "[A]\na=1", "A", "c", "3", "[A]\na=1\nc=3\n"},
      {"after a last line with a lone CR", "[A]\r\na=1\r", "A", "c", "3", "[A]\r\na=1\r\nc=3\r\n"},
      {"CR-only", "[A]\ra=1\r\r[B]\r", "A", "c", "3", "[A]\ra=1\rc=3\r\r[B]\r"},
      {"after the first break of a mixed run", "[A]\na=1\n\r\r\n[B]\n", "A", "c", "3",
       "[A]\na=1\nc=3\n\r\r\n[B]\n"},
  });
}

TEST_F(ProfileWrite, NewSectionGoesAtTheEndOfTheFile) {
  // The header and its key are appended with the line ending the file already uses. A last line
  // without an ending gets one first, or the header would become part of that line's value: "a=1"
  // must not turn into "a=1[N]".
  ExpectWrites({
      {"LF", "[A]\na=1\n\n", "N", "n", "1", "[A]\na=1\n\n[N]\nn=1\n"},
      {"CRLF", "[A]\r\na=1\r\n", "N", "n", "1", "[A]\r\na=1\r\n[N]\r\nn=1\r\n"},
      {"no final line ending", "[A]\na=1", "N", "n", "1", "[A]\na=1\n[N]\nn=1\n"},
      {"CRLF without final line ending", "[A]\r\na=1", "N", "n", "1", "[A]\r\na=1\r\n[N]\r\nn=1\r\n"},
      {"CRLF ending in a lone CR", "[A]\r\na=1\r", "N", "n", "1", "[A]\r\na=1\r\n[N]\r\nn=1\r\n"},
      {"after keys of no section", "k=v\n", "N", "n", "1", "k=v\n[N]\nn=1\n"},
      {"an empty file", "", "N", "n", "1", "[N]\nn=1\n"},
      {"after the byte order mark of an empty file", "\xEF\xBB\xBF", "N", "n", "1", "\xEF\xBB\xBF[N]\nn=1\n"},
      {"CR-only", "[A]\ra=1\r", "N", "n", "1", "[A]\ra=1\r[N]\rn=1\r"},
      {"a UTF-16 file", utf16(u"[A]\r\na=1\r\n"), "N", "n", "1", utf16(u"[A]\r\na=1\r\n[N]\r\nn=1\r\n")},
      {"a UTF-16 file, big endian", utf16be(u"; x\n"), "N", "n", "1", utf16be(u"; x\n[N]\nn=1\n")},
      {"a new file", nullptr, "N", "n", "1", "[N]\nn=1\n"},
  });
}

TEST_F(ProfileWrite, NullValueDeletesTheKeyAndNullKeyTheSection) {
  // Deleting something that is not there counts as success and leaves the bytes alone, even a last
  // line without an ending. A key takes one line break with it, so a blank line below it stays. A
  // section goes up to the next header, with its comments and blank lines, while a comment above
  // its header stays. Of equal names the first alone is deleted, so the second becomes the one
  // found.
  ExpectWrites({
      {"key", "[A]\na=1\nb=2\n[B]\na=3\n", "A", "a", nullptr, "[A]\nb=2\n[B]\na=3\n"},
      {"first of two equal keys", "[A]\na=1\nA=2\n", "a", "A", nullptr, "[A]\nA=2\n"},
      {"key on the last line without ending", "[A]\na=1\nb=2", "A", "b", nullptr, "[A]\na=1\n"},
      {"CRLF key", "[A]\r\na=1\r\nb=2\r\n", "A", "a", nullptr, "[A]\r\nb=2\r\n"},
      {"key with its first line break only", "[A]\na=1\n\nb=2\n", "A", "a", nullptr, "[A]\n\nb=2\n"},
      {"missing key", "[A]\na=1", "A", "z", nullptr, "[A]\na=1"},
      {"key of a missing section", "[A]\na=1", "Z", "a", nullptr, "[A]\na=1"},
      {"key of a missing file", nullptr, "A", "a", nullptr, nullptr},
      {"section with its lines", "; top\n[A]\na=1\n; c\n\n[B]\nb=2\n", "a", nullptr, nullptr,
       "; top\n[B]\nb=2\n"},
      {"last section", "[A]\na=1\n[B]\nb=2", "B", nullptr, nullptr, "[A]\na=1\n"},
      {"first of two equal sections", "[A]\na=1\n[A]\na=2\n", "A", nullptr, nullptr, "[A]\na=2\n"},
      {"first section after the byte order mark", "\xEF\xBB\xBF[A]\r\na=1\r\n[B]\r\n", "A", nullptr, nullptr,
       "\xEF\xBB\xBF[B]\r\n"},
      {"missing section", "[A]\na=1", "Z", nullptr, nullptr, "[A]\na=1"},
      {"section of a missing file", nullptr, "A", nullptr, nullptr, nullptr},
  });
}

TEST_F(ProfileWrite, GameRecordWrittenIntoAnEmptyFolder) {
  const std::string path = Path();
  // Spelling out the first pair fixes the element type of the list, so the entries after it can be
  // plain braces.
  for (auto [key, value] : {std::pair{"KATCHI", "1"}, {"MAKE", "0"}, {"AIKO", "0"}, {"MAX", "14"}}) {
    EXPECT_EQ(WritePrivateProfileStringA("DATA", key, value, path.c_str()), TRUE) << key;
  }
  EXPECT_EQ(Get(), test::in_new_file("[DATA]\nKATCHI=1\nMAKE=0\nAIKO=0\nMAX=14\n"));
  EXPECT_EQ(Entries(), OnlyTheProfile());
  // A later write of a key must change its line where it stands and not append a second one, so
  // the order of the four lines stays the same.
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAKE", "3", path.c_str()), TRUE);
  char buffer[8];
  EXPECT_EQ(GetPrivateProfileStringA("DATA", "MAKE", "0", buffer, sizeof buffer, path.c_str()), 1u);
  EXPECT_STREQ(buffer, "3");
  EXPECT_EQ(Get(), test::in_new_file("[DATA]\nKATCHI=1\nMAKE=3\nAIKO=0\nMAX=14\n"));
}

// A write in place never shrinks the file: blanks in the file's own encoding end the edited line.
TEST(ProfileSameLength, AShorterTextEndsItsEditedLineInBlanksOfItsOwnEncoding) {
  struct Case {
    const char* name;
    // The new bytes are what a replacement would hold; want is what goes over the old file without
    // shortening it. MAX=14 edited to MAX=9 is one character shorter, so one blank goes in before
    // the line break. In UTF-16 the blank is a whole code unit: from 140 to 9 it takes two blanks,
    // four bytes. A text that grew needs none.
    std::string old_bytes, bytes, want;
  } const cases[] = {
      {"8-bit", "[D]\nMAX=14\nK=1\n", "[D]\nMAX=9\nK=1\n", "[D]\nMAX=9 \nK=1\n"},
      {"8-bit, the last line without ending", "[D]\nMAX=100", "[D]\nMAX=7", "[D]\nMAX=7  "},
      {"UTF-16, little endian", utf16(u"[D]\r\nMAX=14\r\nK=日\r\n"), utf16(u"[D]\r\nMAX=9\r\nK=日\r\n"),
       utf16(u"[D]\r\nMAX=9 \r\nK=日\r\n")},
      {"UTF-16, big endian", utf16be(u"[D]\nMAX=140\n"), utf16be(u"[D]\nMAX=9\n"),
       utf16be(u"[D]\nMAX=9  \n")},
      {"a longer text stays as it is", "[D]\nMAX=9\n", "[D]\nMAX=10\n", "[D]\nMAX=10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile_text::same_length(c.old_bytes, c.bytes), c.want);
  }
}

#ifndef _WIN32
TEST_F(ProfileWrite, NewFileFollowsTheUmaskAndAnOldFileKeepsItsMode) {
  // The mask belongs to the whole process, so it is put back right after the write, before
  // anything else creates a file.
  const mode_t saved = umask(027);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "1", Path().c_str()), TRUE);
  umask(saved);
  // A new file asks for 0666, and the mask 027 takes away the group's write bit and all bits of
  // others, which leaves 0640.
  EXPECT_EQ(fs::status(Path()).permissions(), static_cast<fs::perms>(0640));

  Put("[S]\nk=1\n", "old.ini");
  // An unusual mode on purpose: under the common mask 022 a new file would get 0644, so finding
  // 0604 afterwards shows that the old mode was carried over.
  fs::permissions(Path("old.ini"), static_cast<fs::perms>(0604));
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "2", Path("old.ini").c_str()), TRUE);
  EXPECT_EQ(fs::status(Path("old.ini")).permissions(), static_cast<fs::perms>(0604));
}
#endif

TEST_F(ProfileWrite, NullSectionOrPathIsRefused) {
  Put("[S]\nk=1\n");
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "k", "2", Path().c_str()), FALSE);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "2", nullptr), FALSE);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path().c_str()), TRUE) << "the flush form";
  // The refused calls and the one with every name null must all leave the file as it was.
  EXPECT_EQ(Get(), "[S]\nk=1\n");
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

// As a Windows editor saves it: a byte order mark, CRLF endings, Japanese text in UTF-8.
TEST_F(ProfileWrite, ARecordSavedOnWindowsReadsAndWritesTheSame) {
  // The path comes from the build's fixture folder. The file is copied into the test's folder
  // below, so the writes do not change the fixture.
  const std::optional<std::string> saved = Get(NABELO_FIXTURE_DIR "/windows_record.ini");
  ASSERT_TRUE(saved.has_value());
  // Makes sure that the fixture still has its mark and CRLF endings. An editor or a checkout that
  // normalises files could drop them, and the test would then pass without covering what it is
  // for.
  ASSERT_TRUE(saved->starts_with("\xEF\xBB\xBF") && saved->find("\r\n") != std::string::npos);
  Put(saved->c_str());
  const std::string path = Path();
  for (auto [key, value] : {std::pair{"KATCHI", "7"}, {"MAKE", "3"}, {"AIKO", "1"}, {"MAX", "15"}}) {
    char buffer[16];
    GetPrivateProfileStringA("DATA", key, "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, value) << key;
  }
  char buffer[32];
  // The section and key are given as UTF-8 bytes, which must match the names in the file although
  // the file starts with a byte order mark.
  GetPrivateProfileStringA("\xE3\x83\xA1\xE3\x83\xA2", "\xE6\x97\xA5\xE4\xBB\x98", "", buffer, sizeof buffer,
                           path.c_str());
  EXPECT_STREQ(buffer, "2024/05/01");

  EXPECT_EQ(WritePrivateProfileStringA("DATA", "KATCHI", "8", path.c_str()), TRUE);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAX", "16", path.c_str()), TRUE);
  std::string expected = *saved;
  // Replaces 8 characters here and 6 below by texts of the same length. If the fixture spelled a
  // line otherwise, find would return npos and replace would throw.
  expected.replace(expected.find("KATCHI=7"), 8, "KATCHI=8");
  expected.replace(expected.find("MAX=15"), 6, "MAX=16");
  EXPECT_EQ(Get(), expected);
}

// ---------------------------------------------------------------- failing writes

class ProfileWriteFailure : public ProfileFolder {
 protected:
  // Writes and expects FALSE with exactly one line on stderr naming path and the reason.
  void ExpectFailure(const std::string& path, int error) {
    // Like failures in a row print a single line, so two calls of this helper with the same path
    // and error need a write that works between them.
    testing::internal::CaptureStderr();
    const BOOL result = WritePrivateProfileStringA("DATA", "MAX", "14", path.c_str());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(printed, "nabelo: cannot write " + path + ": " + std::strerror(error) + "\n");
    EXPECT_EQ(last_write_error(), error);
  }
};

#ifndef _WIN32
TEST_F(ProfileWriteFailure, WritesFailingAlikeOneAfterAnotherPrintOneLine) {
  const std::string path = Path("missing/nabelo.ini");
  ExpectFailure(path, ENOENT);
  testing::internal::CaptureStderr();
  // Another key of the same file with the same error is not news, so nothing may be printed,
  // though the call still returns FALSE.
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "KATCHI", "1", path.c_str()), FALSE);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "AIKO", "1", path.c_str()), FALSE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The error is recorded even when its line is held back, so a caller can still learn why the
  // write failed.
  EXPECT_EQ(last_write_error(), ENOENT);
  // Once a write has worked, the next failure is news again.
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAX", "14", Path().c_str()), TRUE);
  // A write that works resets the recorded error, and with it the memory that held back the
  // repeated line.
  EXPECT_EQ(last_write_error(), 0);
  ExpectFailure(path, ENOENT);
}

TEST_F(ProfileWriteFailure, FolderMissing) {
  const std::string path = Path("missing/nabelo.ini");
  ExpectFailure(path, ENOENT);
  // The write must not create missing folders on the way to the file.
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}
#endif

TEST_F(ProfileWriteFailure, PathIsADirectory) {
  fs::create_directory(Path());
  // A file inside keeps the folder from being empty, so the test also notices if the write removes
  // or replaces the directory.
  Put("kept", "nabelo.ini/inside");
  ExpectFailure(Path(), EISDIR);
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_EQ(Get(Path("nabelo.ini/inside")), "kept");
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

#ifndef _WIN32
// The file-size limit stops root too, which makes it our stand-in for a full disk.
TEST_F(ProfileWriteFailure, NewContentThatCannotBeWrittenKeepsTheOldFile) {
  // The file is 3015 bytes long, and MAX=14 with its line feed adds 7, so a rewrite goes well past
  // the limit of 1024 set below.
  const std::string old = "[DATA]\nKATCHI=" + std::string(3000, '1') + "\n";
  Put(old.c_str());
  struct Limit {
    rlimit saved{};
    // Past the limit the kernel sends SIGXFSZ, which by default ends the process; with the signal
    // ignored the write call fails with EFBIG instead. This initialiser runs before the
    // constructor's body, so the signal is already ignored when the limit drops.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    Limit() {
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      // Lowers the soft limit alone. The hard limit stays as it was, so the destructor may raise
      // the soft one again without privileges.
      small.rlim_cur = 1024;  // above the stderr line, below the new file
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Limit() {
      // The limit goes up before the old handler returns, so no write meets the low limit while
      // the signal can still end the process.
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
    }
  };
  {
    // Held for this block alone: the checks after it and the test runner's own output must not run
    // under the limit.
    const Limit limit;
    ExpectFailure(Path(), EFBIG);
  }
  EXPECT_EQ(Get(), old);
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

// ---------------------------------------------------------------- keeping what the user had

// Helpers that report in text, so that a child process running as another user can use them.
using Failures = std::vector<std::string>;

// Does the work of the fixture's Get without a fixture, as the rows below also run in a child
// process.
std::optional<std::string> contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void put(const std::string& path, const std::string& bytes) {
  // Opens the path as it is, so an existing file is emptied and keeps its mode, unlike the
  // fixture's Put, which removes it first.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes line feeds as a backslash and an n. A failure has to stay on one line, because the child
// process sends its failures separated by line feeds.
std::string shown(const std::optional<std::string>& text) {
  if (!text) return "(none)";
  std::string line;
  for (char c : *text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  return '"' + line + '"';
}
std::string shown(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += name + ' ';
  return '{' + list + '}';
}

// The type is taken from the actual value alone, so a caller may pass a braced list as the wanted
// one: with a vector of names, empty braces mean an empty folder.
template <typename T>
void expect_same(Failures& failures, const std::string& what, const T& actual, const T& wanted) {
  if (!(actual == wanted)) failures.push_back(what + ": " + shown(actual) + ", wanted " + shown(wanted));
}

void expect(Failures& failures, bool holds, const std::string& what) {
  if (!holds) failures.push_back(what);
}

// What a call printed on stderr.
std::string stderr_of(const std::function<void()>& call) {
  // Text still buffered from before the call belongs on the real stderr and has to leave the
  // buffer before descriptor 2 is redirected.
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  // A second descriptor for the real stderr, used to put it back afterwards. Redirecting
  // descriptor 2 itself also catches output that bypasses the C library's stream.
  const int saved = ::dup(2);
  ::dup2(::fileno(capture), 2);
  call();
  // What the call left in the buffer must reach the temporary file before descriptor 2 is switched
  // back.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::rewind(capture);
  std::string text;
  // An int, because fgetc returns EOF outside the range of a byte; stored in a char, a byte FF
  // could be taken for the end.
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

// Used as a user id and as a group id alike.
constexpr uid_t kOtherUser = 65534;
const std::string kOld = "[DATA]\nMAX=3\n";
// Longer than the old text by one byte, so an in-place write of it needs no blanks at the end of
// the edited line.
const std::string kNew = "[DATA]\nMAX=14\n";

// A folder or file made read-only for the duration of a row, or a lock held through it.
using Guards = std::vector<std::shared_ptr<void>>;

// A row: an arrangement in a fresh folder (nothing when it cannot be made here), a write of
// MAX=14 to nabelo.ini there, its result and what holds after it.
struct KeepCase {
  const char* name;
  // Returning no value skips the row; returning an empty list runs it with nothing held.
  std::function<std::optional<Guards>(const std::string& folder)> arrange;
  // A function and not a text, because the reason can depend on the user. The table is built once,
  // before the child changes its user, so a text made then would name the error that root gets.
  std::function<std::string()> failure;  // the reason printed; null for a write that works
  // The state is that of the path itself before the write, not of what a link there points to; it
  // is all zero when nothing was there.
  std::function<void(const std::string& folder, const struct stat& before, Failures&)> check;
};

// The expected reason follows the user running the row: EPERM for root, EACCES for others.
std::string refused() { return std::strerror(geteuid() == 0 ? EPERM : EACCES); }

std::optional<Guards> read_only_folder(const std::string& folder, Guards guards = {}) {
  auto read_only = std::make_shared<test::ReadOnlyFolder>(folder);
  if (!read_only->ok()) return std::nullopt;
  // A shared_ptr to void still remembers how to destroy the object it was made from, so dropping
  // the list undoes each arrangement whatever its type.
  guards.push_back(read_only);
  return guards;
}

// Shared by the rows with a chain of links. Both folders are listed, since a temporary could be
// left beside the link as well as beside the target. The names are in sorted order, as entries_of
// returns them.
void linked_target_written(const std::string& folder, Failures& failures) {
  expect_same(failures, "the target", contents(folder + "/synced/record.ini"), std::optional(kNew));
  expect(failures, fs::is_symlink(folder + "/nabelo.ini"), "the link is still a link");
  expect_same(failures, "the link's folder", entries_of(folder), {"middle.ini", "nabelo.ini", "synced"});
  expect_same(failures, "the target's folder", entries_of(folder + "/synced"), {"record.ini"});
}

// Built on the first call and then kept. The first run happens in the parent, so the child
// inherits the finished table through fork.
const std::vector<KeepCase>& keep_cases() {
  static const std::vector<KeepCase> cases = {
      {"a file the user may not write is not written",
       [](const std::string& folder) -> std::optional<Guards> {
         put(folder + "/nabelo.ini", kOld);
         auto unwritable = std::make_shared<test::UnwritableFile>(folder + "/nabelo.ini");
         if (!unwritable->ok()) return std::nullopt;
         return Guards{unwritable};
       },
       [] { return std::string(std::strerror(EACCES)); },
       [](const std::string& folder, const struct stat&, Failures& failures) {
         expect_same(failures, "the file", contents(folder + "/nabelo.ini"), std::optional(kOld));
         // The mode is looked at while the guard is still held, since run_keep_cases calls check
         // before it lets the guards go.
         expect(failures, fs::status(folder + "/nabelo.ini").permissions() == static_cast<fs::perms>(0444),
                "the mode stays 0444");
       }},
      {"a file whose mode grants no write is not written, by root neither",
       [](const std::string& folder) -> std::optional<Guards> {
         put(folder + "/nabelo.ini", kOld);
         // Permission bits do not stop root from opening a file for writing, so for root the
         // EACCES expected here has to come from looking at the mode.
         fs::permissions(folder + "/nabelo.ini", static_cast<fs::perms>(0444));
         return Guards{};
       },
       [] { return std::string(std::strerror(EACCES)); },
       [](const std::string& folder, const struct stat&, Failures& failures) {
         expect_same(failures, "the file", contents(folder + "/nabelo.ini"), std::optional(kOld));
         expect_same(failures, "the folder", entries_of(folder), {"nabelo.ini"});
       }},
      {"a chain of links the user owns is followed and the target replaced in its folder",
       [](const std::string& folder) -> std::optional<Guards> {
         fs::create_directory(folder + "/synced");
         put(folder + "/synced/record.ini", kOld);
         // The second link is absolute and the first relative, so the chain covers both kinds. The
         // relative one counts from the folder it stands in, not from the process's current
         // folder.
         fs::create_symlink(folder + "/synced/record.ini", folder + "/middle.ini");
         fs::create_symlink("middle.ini", folder + "/nabelo.ini");
         return Guards{};
       },
       nullptr,
       [](const std::string& folder, const struct stat&, Failures& failures) {
         linked_target_written(folder, failures);
         // The first link must keep its text, middle.ini; a link made anew to the final target
         // would still lead to the right bytes.
         expect_same(failures, "the link's own target", fs::read_symlink(folder + "/nabelo.ini").string(),
                     std::string("middle.ini"));
       }},
      {"a dangling link the user owns gets its target",
       [](const std::string& folder) -> std::optional<Guards> {
         fs::create_directory(folder + "/synced");
         // Here no record.ini exists behind the links, so the write has to create it in the folder
         // named by the last link, and not put a file in the place of a link.
         fs::create_symlink("synced/record.ini", folder + "/middle.ini");
         fs::create_symlink("middle.ini", folder + "/nabelo.ini");
         return Guards{};
       },
       nullptr,
       [](const std::string& folder, const struct stat&, Failures& failures) {
         linked_target_written(folder, failures);
       }},
      {"a link owned by another user is not followed",
       [](const std::string& folder) -> std::optional<Guards> {
         if (geteuid() != 0) return std::nullopt;  // only root can give a link away
         fs::create_directory(folder + "/synced");
         put(folder + "/synced/record.ini", kOld);
         fs::create_symlink("synced/record.ini", folder + "/nabelo.ini");
         // lchown changes the link itself; chown would follow it and give away the target instead.
         if (::lchown((folder + "/nabelo.ini").c_str(), kOtherUser, kOtherUser) != 0) return std::nullopt;
         return Guards{};
       },
       [] { return std::string("a link owned by another user is not followed"); },
       [](const std::string& folder, const struct stat&, Failures& failures) {
         expect_same(failures, "the target", contents(folder + "/synced/record.ini"), std::optional(kOld));
         expect(failures, fs::is_symlink(folder + "/nabelo.ini"), "the link stays");
       }},
      {"a writable file in a folder that takes no new file is rewritten in place",
       [](const std::string& folder) {
         put(folder + "/nabelo.ini", kOld);
         // The file has to exist before the folder is closed, as it could not be created
         // afterwards.
         return read_only_folder(folder);
       },
       nullptr,
       [](const std::string& folder, const struct stat& before, Failures& failures) {
         struct stat after {};
         ::lstat((folder + "/nabelo.ini").c_str(), &after);
         expect_same(failures, "the file", contents(folder + "/nabelo.ini"), std::optional(kNew));
         // An unchanged inode number shows that the bytes were written into the existing file; a
         // replacement would bring a new one.
         expect(failures, after.st_ino == before.st_ino, "the same file");
         expect_same(failures, "the folder", entries_of(folder), {"nabelo.ini"});
       }},
      {"no file in a folder that takes no new file: nothing is written",
       [](const std::string& folder) { return read_only_folder(folder); }, refused,
       [](const std::string& folder, const struct stat&, Failures& failures) {
         expect_same(failures, "the folder", entries_of(folder), {});
       }},
      {"a replaced file keeps its mode and, where the process may set it, its owner",
       [](const std::string& folder) -> std::optional<Guards> {
         const std::string path = folder + "/nabelo.ini";
         put(path, kOld);
         fs::permissions(path, static_cast<fs::perms>(0640));
         // As root the file is given to another user, so a replacement made by root has to hand it
         // back to that owner. An ordinary user owns the file already and cannot give it away.
         if (geteuid() == 0 && ::chown(path.c_str(), kOtherUser, kOtherUser) != 0) return std::nullopt;
         return Guards{};
       },
       nullptr,
       [](const std::string& folder, const struct stat& before, Failures& failures) {
         struct stat after {};
         ::lstat((folder + "/nabelo.ini").c_str(), &after);
         expect_same(failures, "the file", contents(folder + "/nabelo.ini"), std::optional(kNew));
         // The old file keeps its inode until the new one takes its name, so the two numbers
         // cannot be the same after a replacement.
         expect(failures, after.st_ino != before.st_ino, "a new file replaced it");
         // The mask drops the file type and keeps the permission bits with set-user-ID,
         // set-group-ID and sticky.
         expect(failures, (after.st_mode & 07777) == 0640, "the mode stays 0640");
         expect(failures, after.st_uid == before.st_uid && after.st_gid == before.st_gid, "the owner stays");
       }},
      {"a killed write's leftover is never read and the next write removes it",
       [](const std::string& folder) -> std::optional<Guards> {
         // There is no nabelo.ini in this row, just a leftover with other values. If it were read,
         // MAX=99 or KATCHI=5 would show in the result, which must be MAX=14 alone.
         put(folder + "/nabelo.ini.~Ab3dE9.tmp", "[DATA]\nMAX=99\nKATCHI=5\n");
         for (const char* kept :
              {"nabelo.ini.~Ab3dE.tmp", "nabelo.ini.~Ab3dE9.tmpx", "other.ini.~Ab3dE9.tmp", "nabelo.ini.bak"})
           put(folder + "/" + kept, "kept");
         return Guards{};
       },
       nullptr,
       [](const std::string& folder, const struct stat&, Failures& failures) {
         expect_same(failures, "the file", contents(folder + "/nabelo.ini"), std::optional(kNew));
         expect_same(failures, "the folder", entries_of(folder),
                     {"nabelo.ini", "nabelo.ini.bak", "nabelo.ini.~Ab3dE.tmp", "nabelo.ini.~Ab3dE9.tmpx",
                      "other.ini.~Ab3dE9.tmp"});
       }},
      {"the temporary file of a write under way stays",
       [](const std::string& folder) -> std::optional<Guards> {
         const std::string busy = folder + "/nabelo.ini.~Ab3dE9.tmp";
         put(busy, "");
         // The pointer owns the descriptor. Its deleter closes it, and that releases the lock, so
         // the lock lasts as long as the row's guards.
         auto lock = std::shared_ptr<int>(new int(::open(busy.c_str(), O_RDONLY)), [](int* fd) {
           ::close(*fd);
           delete fd;
         });
         // A flock lock belongs to one opening of the file, so an attempt through another opening
         // meets it even within the same process. That lets the row play a write under way without
         // a second process.
         if (::flock(*lock, LOCK_EX) != 0) return std::nullopt;
         return Guards{lock};
       },
       nullptr,
       [](const std::string& folder, const struct stat&, Failures& failures) {
         expect_same(failures, "the folder", entries_of(folder), {"nabelo.ini", "nabelo.ini.~Ab3dE9.tmp"});
       }},
  };
  return cases;
}

// Runs every row in its own folder under base; the failures, each naming its row.
Failures run_keep_cases(const std::string& base) {
  Failures all;
  fs::create_directory(base);
  int index = 0;
  for (const KeepCase& c : keep_cases()) {
    // The number goes up for skipped rows too, so a folder's name is the row's position in the
    // table.
    const std::string folder = base + "/" + std::to_string(index++);
    fs::create_directory(folder);
    std::optional<Guards> guards = c.arrange(folder);
    if (!guards) continue;  // cannot be arranged as this user or on this file system
    const std::string path = folder + "/nabelo.ini";
    // Zeroed first, because lstat fails and fills in nothing in rows that start without the file.
    struct stat before {};
    ::lstat(path.c_str(), &before);
    BOOL result = FALSE;
    const std::string printed =
        stderr_of([&] { result = WritePrivateProfileStringA("DATA", "MAX", "14", path.c_str()); });
    Failures failures;
    // An empty failure function counts as false: it expects TRUE from the write and nothing on
    // stderr.
    expect(failures, result == (c.failure ? FALSE : TRUE), c.failure ? "the write fails" : "the write works");
    expect_same(failures, "stderr", printed,
                c.failure ? "nabelo: cannot write " + path + ": " + c.failure() + "\n" : std::string());
    // The checks run before the guards go, as some of them depend on the state that is held.
    // Letting go before the next row also lets the folder be removed later.
    c.check(folder, before, failures);
    guards.reset();
    for (const std::string& failure : failures) all.push_back(std::string(c.name) + ": " + failure);
  }
  return all;
}

// The same rows as an unprivileged user, in a child process; its failures.
Failures run_keep_cases_unprivileged(const std::string& base) {
  int channel[2];
  if (::pipe(channel) != 0) return {"no pipe"};
  // Made here and not by the child, which may not create entries in the test's folder.
  // run_keep_cases asks for the same folder again, and create_directory takes an existing one
  // without an error.
  fs::create_directory(base);
  // The child needs to own the folder to make one for each row in it.
  if (::chown(base.c_str(), kOtherUser, kOtherUser) != 0) return {"cannot give the folder away"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    Failures failures;
    // The order matters: groups first, then the group id, the user id last. Once the user id is
    // given up, the process may no longer change the other two.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
      failures.push_back("cannot become an unprivileged user");
    else
      failures = run_keep_cases(base);
    std::string text;
    for (const std::string& failure : failures) text += failure + '\n';
    if (::write(channel[1], text.data(), text.size()) < 0) std::_Exit(2);
    // Ends the child without the cleanup of a normal exit, so it does not run the parent's test
    // runner or flush the parent's copied output buffers.
    std::_Exit(0);
  }
  ::close(channel[1]);
  // The parent's copy of the writing end is closed by now. Left open, it would keep the loop below
  // waiting for an end of file that never comes.
  std::string text;
  char chunk[4096];
  for (ssize_t count; (count = ::read(channel[0], chunk, sizeof chunk)) > 0;) text.append(chunk, count);
  ::close(channel[0]);
  // Waits after the pipe has been read to its end. The other way round, a child with more text
  // than the pipe holds would block while the parent waits for it.
  int status = 0;
  ::waitpid(child, &status, 0);
  Failures failures;
  // A child that died or could not write its text may have sent nothing, which would look like
  // success without this check.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures.push_back("the child ended badly");
  // Cuts the text at its line feeds. The child ends every failure with one, so the last failure is
  // found too.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    failures.push_back(text.substr(at, end - at));
  return failures;
}

TEST_F(ProfileFolder, WritesKeepWhatTheUserHad) {
  for (const std::string& failure : run_keep_cases(folder_ + "/own")) ADD_FAILURE() << failure;
  // The second run needs root to become another user; for an ordinary user the first run has
  // covered those rows.
  if (geteuid() != 0) return;  // already an ordinary user
  // mkdtemp makes the folder with mode 0700. The other user needs the execute bit to pass through
  // it to the subfolder, and gets no right to list it or to write in it.
  fs::permissions(folder_, fs::perms::others_exec, fs::perm_options::add);
  for (const std::string& failure : run_keep_cases_unprivileged(folder_ + "/unprivileged"))
    ADD_FAILURE() << "as an unprivileged user: " << failure;
}

#endif

}  // namespace
