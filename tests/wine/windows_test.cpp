// The Windows program's own places under wine: a portable copy's record beside nabelo.exe in
// a folder with a Japanese name, a read-only record left alone, and the installed copy, whose
// record lives in %APPDATA%\Nabelo and outlives the uninstaller.

#include <sys/stat.h>
#include <unistd.h>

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

// The zip unpacked into a folder whose name is not ASCII: every path call must be UTF-16.
class WindowsJapaneseFolderTest : public NabeloTest {
 protected:
  fs::path install_program() override {
    NabeloTest::install_program();  // the prefix; the program comes from the zip
    const fs::path unpacked = scratch() / "zip";
    fs::create_directory(unpacked);
    const std::string zip = std::string(NABELO_WINDOWS_DIR) + "/nabelo-" NABELO_VERSION "-windows-x64.zip";
    EXPECT_EQ(run_command({"sh", "-c", "cd '" + unpacked.string() + "' && cmake -E tar xf '" + zip + "'"}, {}), 0)
        << "cannot unpack " << zip;
    copy_ = scratch() / "日本語フォルダ";
    fs::rename(unpacked / "Nabelo-" NABELO_VERSION, copy_);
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

// What Windows reads from nabelo.exe itself: no console, the icon, the manifest's settings.
TEST(WindowsExecutable, IsAGuiProgramWithTheIconAndAManifestOfUtf8AndPerMonitorDpi) {
  const std::string exe = NABELO_WINDOWS_DIR "/nabelo.exe";
  const fs::path headers = fs::temp_directory_path() / ("nabelo-exe-" + std::to_string(::getpid()));
  ASSERT_EQ(run_command({"sh", "-c", "x86_64-w64-mingw32-objdump -p '" + exe + "' > '" + headers.string() + "'"}, {}), 0);
  const std::string header_text = read_whole(headers).value_or("");
  fs::remove(headers);
  EXPECT_NE(header_text.find("(Windows GUI)"), std::string::npos) << "not the GUI subsystem";

  // Resource names are UTF-16; the manifest is kept as its own UTF-8 bytes.
  const std::string bytes = read_whole(exe).value_or("");
  const std::string icon_name("I\0D\0I\0_\0I\0C\0O\0N\0" "1\0", 18);
  EXPECT_NE(bytes.find(icon_name), std::string::npos) << "no program icon";
  EXPECT_NE(bytes.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<"),
            std::string::npos) << "the manifest asks for no UTF-8 code page";
  EXPECT_NE(bytes.find(">PerMonitorV2"), std::string::npos) << "the manifest asks for no per-monitor DPI";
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

// An administrator's run left its record in Program Files, which a user may write to here: a
// copy there is installed all the same, and each user starts from that record once.
class WindowsRecordLeftInProgramFilesTest : public WindowsInstalledTest {
 protected:
  static constexpr const char* kLeft = "[DATA]\r\nKATCHI=2\r\nMAKE=5\r\n";
  void before_launch() override {
    ASSERT_EQ(run_command({"wine", NABELO_WINDOWS_INSTALLER, "/S"}, wine_env(), 120s), 0)
        << "the installer failed";
    write_whole(program_files() / "nabelo.ini", kLeft);
  }
};

TEST_F(WindowsRecordLeftInProgramFilesTest, TheUsersOwnRecordStartsFromItAndItStaysAsItWas) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_whole(appdata_record()), std::optional<std::string>("[DATA]\r\nKATCHI=2\r\nMAKE=6\r\n"));
  EXPECT_EQ(read_whole(program_files() / "nabelo.ini"), std::optional<std::string>(kLeft));
}

}  // namespace
}  // namespace e2e
