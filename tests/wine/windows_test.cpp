// The Windows program's own places under wine: a portable copy's record beside nabelo.exe in
// a folder with a Japanese name, a read-only record left alone, a record saved as UTF-16, one
// in a folder that takes no new file, what the package ships, and the installed copy, whose
// record lives in %APPDATA%\Nabelo and outlives the uninstaller, which waits for the game.

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <fstream>
#include <map>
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
    EXPECT_EQ(
        run_command({"sh", "-c", "cd '" + unpacked.string() + "' && cmake -E tar xf '" + zip + "'"}, {}), 0)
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
  ASSERT_EQ(run_command(
                {"sh", "-c", "x86_64-w64-mingw32-objdump -p '" + exe + "' > '" + headers.string() + "'"}, {}),
            0);
  const std::string header_text = read_whole(headers).value_or("");
  fs::remove(headers);
  EXPECT_NE(header_text.find("(Windows GUI)"), std::string::npos) << "not the GUI subsystem";

  // Resource names are UTF-16; the manifest is kept as its own UTF-8 bytes.
  const std::string bytes = read_whole(exe).value_or("");
  const std::string icon_name(
      "I\0D\0I\0_\0I\0C\0O\0N\0"
      "1\0",
      18);
  EXPECT_NE(bytes.find(icon_name), std::string::npos) << "no program icon";
  EXPECT_NE(
      bytes.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<"),
      std::string::npos)
      << "the manifest asks for no UTF-8 code page";
  EXPECT_NE(bytes.find(">PerMonitorV2"), std::string::npos) << "the manifest asks for no per-monitor DPI";
}

// A record the user made read-only (the attribute is the file's lack of write bits for wine).
class WindowsReadOnlyRecordTest : public NabeloTest {
 protected:
  static constexpr const char* kRecord = "[DATA]\r\nKATCHI=1\r\nMAKE=4\r\n";
  void before_launch() override {
    write_whole(folder() / "nabelo.ini", kRecord);
    fs::permissions(folder() / "nabelo.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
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

// Notepad's "Unicode": UTF-16, little endian, with its byte order mark.
std::string utf16le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

class WindowsUnicodeRecordTest : public NabeloTest {
 protected:
  void before_launch() override {
    write_whole(folder() / "nabelo.ini", utf16le("[DATA]\r\nKATCHI=7\r\nMAKE=2\r\nAIKO=0\r\nMAX=18\r\n"));
  }
};

TEST_F(WindowsUnicodeRecordTest, IsReadAndTheQuitPenaltyWrittenInUtf16) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_file("nabelo.ini"), utf16le("[DATA]\r\nKATCHI=7\r\nMAKE=3\r\nAIKO=0\r\nMAX=18\r\n"));
}

// A folder that takes no new file (made immutable here), holding a record the user may write.
class WindowsFolderTakingNoFileTest : public NabeloTest {
 protected:
  void before_launch() override {
    write_whole(folder() / "nabelo.ini", "[DATA]\r\nKATCHI=3\r\nMAKE=9\r\n");
    read_only_.emplace(folder());
    if (!read_only_->ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  }
  void TearDown() override {
    read_only_.reset();
    NabeloTest::TearDown();
  }
  std::optional<test::ReadOnlyFolder> read_only_;
};

TEST_F(WindowsFolderTakingNoFileTest, TheRecordIsRewrittenInPlace) {
  struct stat before {};
  ASSERT_EQ(::stat((folder() / "nabelo.ini").c_str(), &before), 0);
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_file("nabelo.ini"), std::optional<std::string>("[DATA]\r\nKATCHI=3\r\nMAKE=10\r\n"));
  struct stat after {};
  ASSERT_EQ(::stat((folder() / "nabelo.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, rewritten";
}

// What goes with every copy: the program's notice, Qt's licences and where its source is,
// the version block's copyright, and the icon's small size drawn for it.
TEST(WindowsPackage, ShipsTheLicencesAndTheNoticeOfQtsSource) {
  const fs::path dir = fs::path(NABELO_WINDOWS_DIR) / "package" / ("Nabelo-" NABELO_VERSION);
  const std::string notice = read_whole(dir / "LICENSE.txt").value_or("");
  EXPECT_TRUE(notice.starts_with("MIT License\r\n")) << notice.substr(0, 40);
  EXPECT_NE(notice.find("Copyright (c) 2026 Nabelo developers"), std::string::npos);
  EXPECT_NE(
      read_whole(dir / "licenses" / "LGPL-3.txt").value_or("").find("GNU LESSER GENERAL PUBLIC LICENSE"),
      std::string::npos);
  EXPECT_NE(read_whole(dir / "licenses" / "GPL-3.txt").value_or("").find("GNU GENERAL PUBLIC LICENSE"),
            std::string::npos);
  const std::string note = read_whole(dir / "licenses" / "README.txt").value_or("");
  EXPECT_NE(note.find("are Qt 6.4.2, used under the GNU Lesser General Public"), std::string::npos) << note;
  EXPECT_NE(note.find("apt-get source qt6-base=6.4.2"), std::string::npos) << note;
  const std::string deployed = read_whole(fs::path(NABELO_WINDOWS_DIR) / "deployed.txt").value_or("");
  for (const char* file : {"LICENSE.txt", "licenses/LGPL-3.txt", "licenses/GPL-3.txt", "licenses/README.txt"})
    EXPECT_NE(deployed.find(std::string(file) + "\n"), std::string::npos) << file << " is not in the zip";

  const std::string exe = read_whole(NABELO_WINDOWS_DIR "/nabelo.exe").value_or("");
  const auto wide = [](const std::string& ascii) {
    std::string units;
    for (const char c : ascii) units += std::string{c, '\0'};
    return units;
  };
  const size_t key = exe.find(wide("LegalCopyright"));
  ASSERT_NE(key, std::string::npos) << "no copyright in the version block";
  EXPECT_LT(exe.find(wide("Copyright (C) 2026 Nabelo developers"), key), key + 40);

  const QImage drawn(NABELO_SOURCE_DIR "/packaging/windows/icon_16.xpm");
  ASSERT_EQ(drawn.size(), QSize(16, 16));
  QImageReader icon(NABELO_WINDOWS_DIR "/nabelo.ico");
  bool found = false;
  for (int i = 0; i < icon.imageCount() && icon.jumpToImage(i); ++i) {
    const QImage image = icon.read().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(16, 16)) continue;
    found = true;
    EXPECT_EQ(image, drawn.convertToFormat(QImage::Format_ARGB32)) << "the 16 x 16 icon is not the one drawn";
  }
  EXPECT_TRUE(found) << "no 16 x 16 icon";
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
    return {{"WINEPREFIX", prefix().string()},
            {"DISPLAY", x().display_name()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  }
  fs::path japanese_start_menu_entry() const {
    return prefix() / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ナベロ.lnk";
  }
  std::string uninstall_value(const std::string& name) {
    const fs::path out = scratch() / "reg.txt";
    run_command(
        {"sh", "-c",
         "wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nabelo' /v " + name +
             " > '" + out.string() + "'"},
        wine_env(), 30s);
    return read_whole(out).value_or("");
  }
  // Every file under the program's folder, with its size and time.
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> listing() const {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(program_files()))
      if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
    return files;
  }
  // The uninstaller run where it lies, so that its exit code is its own: "_?=" takes the rest of
  // the command line unquoted, which wine writes as given when the blank parts two arguments.
  std::vector<std::string> uninstall_in_place() const {
    return {"wine", (program_files() / "uninstall.exe").string(), "/S", "_?=C:\\Program", "Files\\Nabelo"};
  }
  bool uninstall_entry_present() {
    return run_command(
               {"wine", "reg", "query", R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nabelo)"},
               wine_env(), 30s) == 0;
  }

  fs::path install_program() override {
    NabeloTest::install_program();  // the prefix; the files come from the installer
    return program_files() / "nabelo.exe";
  }
  void before_launch() override {
    ASSERT_EQ(run_command({"wine", NABELO_WINDOWS_INSTALLER, "/S"}, wine_env(), 120s), 0)
        << "the installer failed";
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
           for (const auto& e : fs::recursive_directory_iterator(program_files()))
             names += " " + e.path().string();
           return names;
         }();
  EXPECT_FALSE(fs::exists(start_menu_entry()));
  EXPECT_FALSE(uninstall_entry_present());
  EXPECT_EQ(read_whole(appdata_record()), std::optional<std::string>("[DATA]" + nl + "MAKE=1" + nl))
      << "the user's record went with the program";
}

TEST_F(WindowsInstalledTest, TheUninstallEntryTellsItsSize) {
  const std::string size = uninstall_value("EstimatedSize");
  const size_t at = size.find("REG_DWORD");
  ASSERT_NE(at, std::string::npos) << size;
  const long kib = std::stol(size.substr(size.find("0x", at)), nullptr, 16);
  uintmax_t bytes = 0;
  for (const auto& [name, file] : listing()) bytes += file.first;
  EXPECT_GE(kib, static_cast<long>(bytes / 1024) - 200);
  EXPECT_LE(kib, static_cast<long>(bytes / 1024) + 200) << "the folder holds " << bytes / 1024 << " KiB";
}

// Silent, the uninstaller and the installer give up at once while the game runs from the
// folder, and change nothing; once it has ended, the uninstaller removes everything.
TEST_F(WindowsInstalledTest, TheUninstallerAndTheInstallerTouchNothingWhileTheGameRuns) {
  read_only_.reset();
  const auto before = listing();
  const std::vector<std::string> uninstall = uninstall_in_place();
  EXPECT_EQ(run_command(uninstall, wine_env(), 60s), 2) << "not aborted";
  EXPECT_EQ(run_command({"wine", NABELO_WINDOWS_INSTALLER, "/S"}, wine_env(), 120s), 2) << "not aborted";
  EXPECT_TRUE(listing() == before) << "a file was changed or removed";
  EXPECT_TRUE(fs::exists(start_menu_entry()));
  EXPECT_TRUE(uninstall_entry_present());
  EXPECT_TRUE(nabelo_running());

  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(run_command(uninstall, wine_env(), 60s), 0);
  for (const auto& [name, file] : before)
    if (!name.ends_with("uninstall.exe")) EXPECT_FALSE(fs::exists(name)) << name << " is left";
  EXPECT_FALSE(fs::exists(start_menu_entry()));
  EXPECT_FALSE(uninstall_entry_present());
}

// On a Japanese Windows the Start-menu entry is named as on a Japanese Linux desktop.
class WindowsInstalledInJapaneseTest : public WindowsInstalledTest {
 protected:
  void before_launch() override {
    ASSERT_EQ(run_command({"wine", NABELO_WINDOWS_INSTALLER, "/S"}, japanese_env(), 120s), 0);
  }
  std::map<std::string, std::string> japanese_env() {
    auto env = wine_env();
    env["LANG"] = "ja_JP.UTF-8";
    env["LC_ALL"] = "ja_JP.UTF-8";
    return env;
  }
};

TEST_F(WindowsInstalledInJapaneseTest, TheStartMenuEntryIsNamedInJapanese) {
  EXPECT_TRUE(fs::exists(japanese_start_menu_entry()));
  EXPECT_FALSE(fs::exists(start_menu_entry()));
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  ASSERT_EQ(run_command(uninstall_in_place(), wine_env(), 60s), 0)
      << "the uninstaller in English finds the entry all the same";
  EXPECT_FALSE(fs::exists(japanese_start_menu_entry()));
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
