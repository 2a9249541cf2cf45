// Where the real binary keeps its record, and that it says so when it cannot.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program in a folder whose name is no UTF-8: its record beside it is found and kept.
class ByteNamedFolderTest : public NabeloTest {
 protected:
  fs::path games() const { return folder() / "bad\xff\xfe"; }
  fs::path install_program() override {
    fs::create_directory(games());
    const fs::path binary = games() / "nabelo";
    fs::copy_file(NABELO_BINARY, binary);
    fs::permissions(binary, fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(games() / "nabelo.ini", std::ios::binary) << "[DATA]\nMAKE=5\n";
    return binary;
  }
  void before_launch() override { set_environment("XDG_CONFIG_HOME", (scratch() / "config").string()); }
};

constexpr uid_t kOtherUser = 65534;  // nobody

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A renamed copy in a folder another user owns, beside the record a run as root left there:
// an installed copy, whose record is the user's own, in the settings folder under the
// program's name, started from the one found beside it.
class AnotherUsersFolderTest : public NabeloTest {
 protected:
  static constexpr const char* kLeft = "[DATA]\nKATCHI=2\nMAKE=5\n";
  fs::path games() const { return folder() / "games"; }
  fs::path install_program() override {
    if (::geteuid() != 0) return NabeloTest::install_program();
    fs::create_directory(games());
    const fs::path binary = games() / "memory";
    fs::copy_file(NABELO_BINARY, binary);
    fs::permissions(binary, fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(games() / "memory.ini", std::ios::binary) << kLeft;
    EXPECT_EQ(::chown(games().c_str(), kOtherUser, kOtherUser), 0);
    return binary;
  }
  void before_launch() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    set_environment("XDG_CONFIG_HOME", (scratch() / "config").string());
  }
};

TEST_F(AnotherUsersFolderTest, KeepsTheRecordInTheSettingsFolderStartingFromTheOneBesideIt) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  const fs::path settings = scratch() / "config" / "nabelo";
  EXPECT_EQ(file(settings / "memory.ini"), std::optional<std::string>("[DATA]\nKATCHI=2\nMAKE=6\n"));
  EXPECT_EQ(mode_of(settings), fs::perms::owner_all);
  EXPECT_EQ(file(games() / "memory.ini"), std::optional<std::string>(kLeft));
  EXPECT_EQ(names_in(games()), (std::vector<std::string>{"memory", "memory.ini"})) << "written beside it";
}

// Writes killed between making their new file and renaming it left it beside the record:
// the next start removes those, and nothing else.
class LeftoverTest : public NabeloTest {
 protected:
  static constexpr const char* kRecord = "[DATA]\nMAKE=2\n";
  const std::vector<std::string> kLeft{"nabelo.ini.~ab12CD.tmp", "nabelo.ini.~Zz9900.tmp"};
  const std::vector<std::string> kOthers{"nabelo.ini.~ab12C.tmp", "other.ini.~ab12CD.tmp"};
  void before_launch() override {
    std::ofstream(folder() / "nabelo.ini") << kRecord;
    for (const std::string& name : kLeft) std::ofstream(folder() / name) << "[DATA]\nMA";
    for (const std::string& name : kOthers) std::ofstream(folder() / name) << "x";
  }
};

TEST_F(LeftoverTest, TheNextStartRemovesWhatKilledWritesLeft) {
  const auto left = [&] {
    return std::count_if(kLeft.begin(), kLeft.end(),
                         [&](const std::string& n) { return fs::exists(folder() / n); });
  };
  EXPECT_TRUE(wait_until([&] { return left() == 0; }, 20s)) << left() << " left";
  for (const std::string& name : kOthers) EXPECT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_EQ(read_file("nabelo.ini"), std::optional<std::string>(kRecord));
}

// Upgraded while it runs: the file it was started from is replaced by a new one.
class UpgradedProgramTest : public NabeloTest {};

TEST_F(UpgradedProgramTest, TheRecordKeepsTheProgramsName) {
  fs::copy_file(folder() / "nabelo", folder() / "nabelo.new");
  fs::rename(folder() / "nabelo.new", folder() / "nabelo");
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  EXPECT_EQ(read_file("nabelo.ini"), std::optional<std::string>("[DATA]\nMAKE=1\n"));
  EXPECT_FALSE(fs::exists(folder() / "nabelo (deleted).ini"));
}

// After su from root's session to another user, the runtime folder is still root's: the game,
// run as that user, keeps its locks in a folder of its own and its record in its own
// settings, both shut to everyone else, and leaves root's folder alone.
class SwitchedUserTest : public NabeloTest {
 protected:
  fs::path home() const { return scratch() / "home"; }
  fs::path install_program() override {
    const fs::path binary = NabeloTest::install_program();
    if (::geteuid() != 0) return binary;
    // The user reaches the program, and nothing else of the test's.
    fs::permissions(scratch(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(folder(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    fs::create_directory(home());
    EXPECT_EQ(::chown(home().c_str(), kOtherUser, kOtherUser), 0);
    return binary;
  }
  void before_launch() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the game as another user";
    set_environment("HOME", home().string());
    set_environment("XDG_CONFIG_HOME", "");
    set_environment("XDG_CACHE_HOME", "");
  }
  std::vector<std::string> launch_command(const std::string& binary) override {
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary};
  }
};

TEST_F(SwitchedUserTest, PlaysWithFoldersOfItsOwnAndLeavesRootsRuntimeFolderAlone) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  const fs::path settings = home() / ".config" / "nabelo";
  EXPECT_EQ(file(settings / "nabelo.ini"), std::optional<std::string>("[DATA]\nMAKE=1\n")) << nabelo_output();
  EXPECT_EQ(mode_of(settings), fs::perms::owner_all);
  EXPECT_EQ(mode_of(home() / ".cache" / "nabelo"), fs::perms::owner_all) << "where the locks are";
  EXPECT_EQ(names_in(scratch() / "runtime"), std::vector<std::string>{});
  EXPECT_FALSE(read_file("nabelo.ini").has_value());
}

TEST_F(ByteNamedFolderTest, TheRecordBesideTheProgramIsReadAndWritten) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  EXPECT_EQ(file(games() / "nabelo.ini"), std::optional<std::string>("[DATA]\nMAKE=6\n"));
  EXPECT_FALSE(fs::exists(scratch() / "config")) << "the record went to the settings folder";
}

// A record that cannot be stored (a folder has its name): the player is told so in the
// record's submenu once the game that should have been stored is over.
class UnstoredRecordTest : public NabeloTest {
  void before_launch() override {
    set_clock_rate(1000);
    fs::create_directory(folder() / "nabelo.ini");
  }

 protected:
  // The record's submenu, opened by the keyboard and closed again: its place on the screen.
  std::optional<QRect> record_submenu() {
    choose({"Down", "Down"});  // the score, the record
    const std::optional<WindowId> menu = wait_for_popup();
    if (!menu) return std::nullopt;
    keys_to_popup({"Right"});  // into its submenu
    std::optional<QRect> submenu;
    wait_until(
        [&] {
          for (const WindowId w : x().viewable_top_levels())
            if (w != form1() && w != *menu && x().override_redirect(w) && x().geometry(w).width() > 50)
              submenu = x().geometry(w);
          return submenu.has_value();
        },
        20s);
    if (submenu) save_screenshot(x().screenshot(submenu->united(x().geometry(*menu)).adjusted(-5, -5, 5, 5)));
    keys_to_popup({"Escape", "Escape"});
    wait_until([&] { return !popup_open(); }, 20s);
    return submenu;
  }

  // Presses the cards still on the strip, one at a time, until a box of the game is up.
  std::optional<WindowId> play_to_the_result() {
    std::optional<WindowId> box;
    int next = 0;
    wait_until(
        [&] {
          if ((box = x().find_window("Nabelo"))) return true;
          const QRegion shape = x().shape(form1(), ShapeKind::Bounding);
          for (int tried = 0; tried < 52; ++tried, next = (next + 1) % 52)
            if (shape.contains(card_middle(next))) {
              x().click_now(form1_geometry().topLeft() + card_middle(next));
              next = (next + 1) % 52;
              break;
            }
          return false;
        },
        60s, 4ms);
    return box;
  }
};

TEST_F(UnstoredRecordTest, TheRecordSubmenuGainsALineAfterTheFailedWrite) {
  const std::optional<QRect> before = record_submenu();
  ASSERT_TRUE(before.has_value()) << "no record submenu";
  const std::optional<WindowId> result = play_to_the_result();
  ASSERT_TRUE(result.has_value()) << "no result after a minute of play";
  ASSERT_TRUE(x().type_keys(*result, {"Return"}));
  std::optional<WindowId> question;
  ASSERT_TRUE(
      wait_until([&] { return (question = x().find_window("Nabelo")) && *question != *result; }, 20s));
  ASSERT_TRUE(x().type_keys(*question, {"Return"}));  // Yes: another game
  ASSERT_TRUE(wait_until([&] { return !x().find_window("Nabelo"); }, 20s));

  const std::optional<QRect> after = record_submenu();
  ASSERT_TRUE(after.has_value()) << "no record submenu after the game";
  // Two rows became three.
  const int row = before->height() / 2;
  EXPECT_GT(after->height(), before->height() + row / 2)
      << "heights " << before->height() << ", " << after->height();
  EXPECT_LT(after->height(), before->height() + row * 3 / 2)
      << "heights " << before->height() << ", " << after->height();
  const std::string output = nabelo_output();
  EXPECT_EQ(output.find("cannot write"), output.rfind("cannot write")) << "one line for the four keys:\n"
                                                                       << output;
  EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_directory(folder() / "nabelo.ini"));
}

}  // namespace
}  // namespace e2e
