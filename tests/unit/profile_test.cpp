#include "win32/profile.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace win32;
using namespace std::string_literals;
namespace fs = std::filesystem;

// A fresh folder under /tmp for each test, holding at most the profile and what a write leaves.
class ProfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/nabelo-profile-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
    folder_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name = "nabelo.ini") const { return folder_ + "/" + name; }

  // Null bytes: no file.
  void Put(const char* bytes, const std::string& name = "nabelo.ini") const {
    fs::remove(Path(name));
    if (bytes != nullptr) std::ofstream(Path(name), std::ios::binary) << bytes;
  }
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
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> OnlyTheProfile() const { return {"nabelo.ini"}; }

  std::string folder_;
};

// ---------------------------------------------------------------- reading

using ProfileRead = ProfileFolder;

TEST_F(ProfileRead, FindsValuesByTheProfileFileRules) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
    const char* section;
    const char* key;
    const char* default_value;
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
    std::memset(buffer, '#', sizeof buffer);
    const DWORD count =
        GetPrivateProfileStringA(c.section, c.key, c.default_value, buffer, sizeof buffer, Path().c_str());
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
    DWORD want;
  } const cases[] = {{511, 510}, {600, 599}, {601, 600}, {700, 600}, {2, 1}, {1, 0}};
  for (const char* key : {"k", "missing"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + " with size " + std::to_string(c.size));
      std::vector<char> buffer(c.size + 8, '#');
      const DWORD count =
          GetPrivateProfileStringA("S", key, fallback.c_str(), buffer.data(), c.size, Path().c_str());
      EXPECT_EQ(count, c.want);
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
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST_F(ProfileRead, NullNamesListSectionsOrKeysOnceEach) {
  Put("k=0\n[A]\na=1\nB=2\nb=3\n;x=1\nnot a key\n[b]\nz=1\n[ C ] c\n[a]\ny=1\n");
  struct Case {
    const char* name;
    const char* section;
    DWORD size;
    std::string want;  // the bytes up to and with the list's last NUL
    DWORD count;
  } const cases[] = {
      {"sections", nullptr, 64, "A\0b\0C\0\0"s, 6},
      {"sections, exactly fitting", nullptr, 7, "A\0b\0C\0\0"s, 6},
      {"sections, cut", nullptr, 6, "A\0b\0\0\0"s, 4},
      {"sections, cut inside a name", nullptr, 5, "A\0b\0\0"s, 3},
      {"sections, size 1", nullptr, 1, "\0"s, 0},
      {"keys of the first equal section", "a", 64, "a\0B\0\0"s, 4},
      {"keys, cut", "A", 4, "a\0\0\0"s, 2},
      {"keys of a missing section", "Q", 64, "\0"s, 0},
      {"keys of a section without keys", "c", 64, "\0"s, 0},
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
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "dflt", buffer, sizeof buffer, nullptr), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

TEST_F(ProfileRead, ADirectoryReadsAsAMissingFile) {
  fs::create_directory(Path());
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "dflt", buffer, sizeof buffer, Path().c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

// ---------------------------------------------------------------- writing

struct WriteCase {
  const char* name;
  const char* before;  // null: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;  // null: no file
};

class ProfileWrite : public ProfileFolder {
 protected:
  void ExpectWrites(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(c.name);
      Put(c.before);
      EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, Path().c_str()), TRUE);
      EXPECT_EQ(Get(), c.after == nullptr ? std::nullopt : std::optional<std::string>(c.after));
      EXPECT_EQ(Entries(), c.after == nullptr ? std::vector<std::string>{} : OnlyTheProfile())
          << "a temporary file is left";
    }
  }
};

TEST_F(ProfileWrite, EditKeepsEveryOtherByte) {
  ExpectWrites({
      {"LF", "; top\n[A]\nkey=1\n\n[S]\n  Key = old  ; c\n other = 2 \n\n[s]\nkey=dup\n", "S", "key", "new",
       "; top\n[A]\nkey=1\n\n[S]\nkey=new\n other = 2 \n\n[s]\nkey=dup\n"},
      {"CRLF",
       "; top\r\n[A]\r\nkey=1\r\n\r\n[S]\r\n  Key = old  ; c\r\n other = 2 \r\n\r\n[s]\r\nkey=dup\r\n", "S",
       "key", "new", "; top\r\n[A]\r\nkey=1\r\n\r\n[S]\r\nkey=new\r\n other = 2 \r\n\r\n[s]\r\nkey=dup\r\n"},
      {"mixed endings stay as they are", "[S]\r\nk=old\nj=1\r\n", "S", "k", "new", "[S]\r\nk=new\nj=1\r\n"},
      {"only the first of two equal keys", "[S]\nk=1\nk=2\n", "S", "k", "9", "[S]\nk=9\nk=2\n"},
      {"found in any case, written as asked", "[data]\nkatchi=0\n", "DATA", "KATCHI", "1",
       "[data]\nKATCHI=1\n"},
      {"last line without ending", "[S]\nk=old", "S", "k", "new", "[S]\nk=new"},
      {"last line with a lone CR", "[S]\r\nk=old\r", "S", "k", "new", "[S]\r\nk=new\r"},
      {"empty value", "[S]\nk=old\n", "S", "k", "", "[S]\nk=\n"},
  });
}

TEST_F(ProfileWrite, NewKeyGoesRightAfterTheLastKeyOfItsSection) {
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
  });
}

TEST_F(ProfileWrite, NewSectionGoesAtTheEndOfTheFile) {
  ExpectWrites({
      {"LF", "[A]\na=1\n\n", "N", "n", "1", "[A]\na=1\n\n[N]\nn=1\n"},
      {"CRLF", "[A]\r\na=1\r\n", "N", "n", "1", "[A]\r\na=1\r\n[N]\r\nn=1\r\n"},
      {"no final line ending", "[A]\na=1", "N", "n", "1", "[A]\na=1\n[N]\nn=1\n"},
      {"CRLF without final line ending", "[A]\r\na=1", "N", "n", "1", "[A]\r\na=1\r\n[N]\r\nn=1\r\n"},
      {"CRLF ending in a lone CR", "[A]\r\na=1\r", "N", "n", "1", "[A]\r\na=1\r\n[N]\r\nn=1\r\n"},
      {"after keys of no section", "k=v\n", "N", "n", "1", "k=v\n[N]\nn=1\n"},
      {"an empty file", "", "N", "n", "1", "[N]\nn=1\n"},
      {"a new file", nullptr, "N", "n", "1", "[N]\nn=1\n"},
  });
}

TEST_F(ProfileWrite, NullValueDeletesTheKeyAndNullKeyTheSection) {
  ExpectWrites({
      {"key", "[A]\na=1\nb=2\n[B]\na=3\n", "A", "a", nullptr, "[A]\nb=2\n[B]\na=3\n"},
      {"first of two equal keys", "[A]\na=1\nA=2\n", "a", "A", nullptr, "[A]\nA=2\n"},
      {"key on the last line without ending", "[A]\na=1\nb=2", "A", "b", nullptr, "[A]\na=1\n"},
      {"CRLF key", "[A]\r\na=1\r\nb=2\r\n", "A", "a", nullptr, "[A]\r\nb=2\r\n"},
      {"missing key", "[A]\na=1", "A", "z", nullptr, "[A]\na=1"},
      {"key of a missing section", "[A]\na=1", "Z", "a", nullptr, "[A]\na=1"},
      {"key of a missing file", nullptr, "A", "a", nullptr, nullptr},
      {"section with its lines", "; top\n[A]\na=1\n; c\n\n[B]\nb=2\n", "a", nullptr, nullptr,
       "; top\n[B]\nb=2\n"},
      {"last section", "[A]\na=1\n[B]\nb=2", "B", nullptr, nullptr, "[A]\na=1\n"},
      {"first of two equal sections", "[A]\na=1\n[A]\na=2\n", "A", nullptr, nullptr, "[A]\na=2\n"},
      {"missing section", "[A]\na=1", "Z", nullptr, nullptr, "[A]\na=1"},
      {"section of a missing file", nullptr, "A", nullptr, nullptr, nullptr},
  });
}

TEST_F(ProfileWrite, GameRecordWrittenIntoAnEmptyFolder) {
  const std::string path = Path();
  for (auto [key, value] : {std::pair{"KATCHI", "1"}, {"MAKE", "0"}, {"AIKO", "0"}, {"MAX", "14"}}) {
    EXPECT_EQ(WritePrivateProfileStringA("DATA", key, value, path.c_str()), TRUE) << key;
  }
  EXPECT_EQ(Get(), "[DATA]\nKATCHI=1\nMAKE=0\nAIKO=0\nMAX=14\n");
  EXPECT_EQ(Entries(), OnlyTheProfile());
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAKE", "3", path.c_str()), TRUE);
  char buffer[8];
  EXPECT_EQ(GetPrivateProfileStringA("DATA", "MAKE", "0", buffer, sizeof buffer, path.c_str()), 1u);
  EXPECT_STREQ(buffer, "3");
  EXPECT_EQ(Get(), "[DATA]\nKATCHI=1\nMAKE=3\nAIKO=0\nMAX=14\n");
}

TEST_F(ProfileWrite, NewFileFollowsTheUmaskAndAnOldFileKeepsItsMode) {
  const mode_t saved = umask(027);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "1", Path().c_str()), TRUE);
  umask(saved);
  EXPECT_EQ(fs::status(Path()).permissions(), static_cast<fs::perms>(0640));

  Put("[S]\nk=1\n", "old.ini");
  fs::permissions(Path("old.ini"), static_cast<fs::perms>(0604));
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "2", Path("old.ini").c_str()), TRUE);
  EXPECT_EQ(fs::status(Path("old.ini")).permissions(), static_cast<fs::perms>(0604));
}

TEST_F(ProfileWrite, NullSectionOrPathIsRefused) {
  Put("[S]\nk=1\n");
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "k", "2", Path().c_str()), FALSE);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "2", nullptr), FALSE);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path().c_str()), TRUE) << "the flush form";
  EXPECT_EQ(Get(), "[S]\nk=1\n");
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

// ---------------------------------------------------------------- failing writes

class ProfileWriteFailure : public ProfileFolder {
 protected:
  // Writes and expects FALSE with exactly one line on stderr naming path and the reason.
  void ExpectFailure(const std::string& path, int error) {
    testing::internal::CaptureStderr();
    const BOOL result = WritePrivateProfileStringA("DATA", "MAX", "14", path.c_str());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(printed, "nabelo: cannot write " + path + ": " + std::strerror(error) + "\n");
  }
};

TEST_F(ProfileWriteFailure, FolderMissing) {
  const std::string path = Path("missing/nabelo.ini");
  ExpectFailure(path, ENOENT);
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(ProfileWriteFailure, PathIsADirectory) {
  fs::create_directory(Path());
  Put("kept", "nabelo.ini/inside");
  ExpectFailure(Path(), EISDIR);
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_EQ(Get(Path("nabelo.ini/inside")), "kept");
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

// The file-size limit stops root too, which makes it our stand-in for a full disk.
TEST_F(ProfileWriteFailure, NewContentThatCannotBeWrittenKeepsTheOldFile) {
  const std::string old = "[DATA]\nKATCHI=" + std::string(3000, '1') + "\n";
  Put(old.c_str());
  struct Limit {
    rlimit saved{};
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    Limit() {
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      small.rlim_cur = 1024;  // above the stderr line, below the new file
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Limit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
    }
  };
  {
    const Limit limit;
    ExpectFailure(Path(), EFBIG);
  }
  EXPECT_EQ(Get(), old);
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

TEST_F(ProfileWriteFailure, FolderReadOnly) {
  Put("[DATA]\nMAX=3\n");
  {
    test::ReadOnlyFolder read_only(folder_);
    if (!read_only.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only here";
    ExpectFailure(Path(), geteuid() == 0 ? EPERM : EACCES);  // immutable for root, no permission else
  }
  EXPECT_EQ(Get(), "[DATA]\nMAX=3\n");
  EXPECT_EQ(Entries(), OnlyTheProfile());
}

}  // namespace
