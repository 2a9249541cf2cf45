// The Windows program's own places under wine: a portable copy's record beside nabelo.exe in
// a folder with a Japanese name, a read-only record left alone, and the installed copy, whose
// record lives in %APPDATA%\Nabelo and outlives the uninstaller.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "harness.h"
#include "temp_folder.h"

namespace e2e {
namespace {
namespace fs = std::filesystem;

std::optional<std::string> read_whole(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_whole(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A copy of the program in a folder whose name is not ASCII: every path call must be UTF-16.
class WindowsJapaneseFolderTest : public NabeloTest {
 protected:
  fs::path install_program() override {
    NabeloTest::install_program();
    copy_ = scratch() / "日本語フォルダ";
    fs::copy(folder(), copy_, fs::copy_options::recursive);
    write_whole(copy_ / "nabelo.ini", "[DATA]\r\nKATCHI=3\r\nMAKE=2\r\n");
    return copy_ / "nabelo.exe";
  }
  fs::path copy_;
};

TEST_F(WindowsJapaneseFolderTest, RecordBesideTheExeIsReadAndTheQuitPenaltyWritten) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_whole(copy_ / "nabelo.ini"), std::optional<std::string>("[DATA]\r\nKATCHI=3\r\nMAKE=3\r\n"));
}

// A record the user made read-only (the attribute is the file's lack of write bits for wine).
class WindowsReadOnlyRecordTest : public NabeloTest {
 protected:
  static constexpr const char* kRecord = "[DATA]\r\nKATCHI=1\r\nMAKE=4\r\n";
  void before_launch() override {
    write_whole(folder() / "nabelo.ini", kRecord);
    fs::permissions(folder() / "nabelo.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
  }
};

TEST_F(WindowsReadOnlyRecordTest, QuitPenaltyIsRefusedAndTheFileStaysAsItWas) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_file("nabelo.ini"), std::optional<std::string>(kRecord));
  struct stat st {};
  ASSERT_EQ(::stat((folder() / "nabelo.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the record lost its read-only attribute";
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "a temporary was left: " << entry.path();
}

// The installer run silently, the program started from Program Files, which a user cannot
// write to (the folder is made immutable), and the uninstaller run silently after it.
class WindowsInstalledTest : public NabeloTest {
 protected:
  fs::path prefix() const { return scratch() / "wine"; }
  fs::path program_files() const { return prefix() / "drive_c/Program Files/Nabelo"; }
  fs::path start_menu_entry() const {
    return prefix() / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Nabelo.lnk";
  }
  fs::path appdata_record() const {
    for (const auto& user : fs::directory_iterator(prefix() / "drive_c/users"))
      if (user.path().filename() != "Public") return user.path() / "AppData/Roaming/Nabelo/nabelo.ini";
    return {};
  }
  std::map<std::string, std::string> wine_env() {
    return {{"WINEPREFIX", prefix().string()}, {"DISPLAY", x().display_name()}, {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  }
  bool uninstall_entry_present() {
    return run_command({"wine", "reg", "query", R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nabelo)"},
                       wine_env(), 30s) == 0;
  }

  fs::path install_program() override {
    NabeloTest::install_program();  // the prefix; the files come from the installer
    return program_files() / "nabelo.exe";
  }
  void before_launch() override {
    ASSERT_EQ(run_command({"wine", NABELO_WINDOWS_INSTALLER, "/S"}, wine_env(), 120s), 0) << "the installer failed";
    ASSERT_TRUE(fs::exists(program_files() / "nabelo.exe"));
    read_only_.emplace(program_files());
    if (!read_only_->ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  }
  void TearDown() override {
    read_only_.reset();
    NabeloTest::TearDown();
  }
  std::optional<test::ReadOnlyFolder> read_only_;
};

TEST_F(WindowsInstalledTest, RecordGoesToAppDataAndTheUninstallerLeavesOnlyIt) {
  EXPECT_TRUE(fs::exists(start_menu_entry())) << "no Start-menu entry";
  EXPECT_TRUE(uninstall_entry_present()) << "not among the installed programs";
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  const std::string nl = kRecordLineEnd;
  EXPECT_EQ(read_whole(appdata_record()), std::optional<std::string>("[DATA]" + nl + "MAKE=1" + nl));
  EXPECT_FALSE(fs::exists(program_files() / "nabelo.ini"));

  read_only_.reset();
  ASSERT_EQ(run_command({"wine", (program_files() / "uninstall.exe").string(), "/S"}, wine_env(), 60s), 0);
  // The uninstaller runs on from a copy of itself in the temporary folder.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(program_files()); }, 20s))
      << "left in Program Files: " << [&] {
           std::string names;
           for (const auto& e : fs::recursive_directory_iterator(program_files())) names += " " + e.path().string();
           return names;
         }();
  EXPECT_FALSE(fs::exists(start_menu_entry()));
  EXPECT_FALSE(uninstall_entry_present());
  EXPECT_EQ(read_whole(appdata_record()), std::optional<std::string>("[DATA]" + nl + "MAKE=1" + nl))
      << "the user's record went with the program";
}

}  // namespace
}  // namespace e2e
