// Where the real binary keeps its record, and that it says so when it cannot.

#include <fstream>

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
