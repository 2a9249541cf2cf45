// The popup menu, quitting through it and the version dialog, on the real window.

#include <algorithm>
#include <fstream>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

// The middle of slot s's card, in window coordinates.
QPoint card_centre(int slot) { return QPoint(9 * slot + 4 * (slot / 4) + 5, 13); }

class MenuTest : public NabeloTest {
 protected:
  // The popup: a new viewable top-level that is neither the strip nor the desktop.
  std::optional<WindowId> wait_for_popup() {
    std::optional<WindowId> popup;
    wait_until(
        [&] {
          for (const WindowId w : x().viewable_top_levels())
            if (w != form1() && x().override_redirect(w) && x().geometry(w).width() > 50) popup = w;
          return popup.has_value();
        },
        5s);
    return popup;
  }
  bool popup_open() {
    for (const WindowId w : x().viewable_top_levels())
      if (w != form1() && x().override_redirect(w) && x().geometry(w).width() > 50) return true;
    return false;
  }
  // Keys to the open popup, which holds the keyboard grab.
  bool keys_to_popup(const std::vector<std::string>& keys) { return xdotool({"key"}, keys); }
  // Keys to a window, once it has the keyboard focus.
  bool type_to(WindowId window, const std::vector<std::string>& keys) {
    return xdotool({"windowfocus", "--sync", std::to_string(window), "key"}, keys);
  }
  bool xdotool(std::vector<std::string> argv, const std::vector<std::string>& keys) {
    argv.insert(argv.begin(), "xdotool");
    argv.insert(argv.end(), keys.begin(), keys.end());
    return run_command(argv, {{"DISPLAY", x().display_name()}}) == 0;
  }
  // Opens the menu with a right press on a card and picks an item by the keyboard:
  // Down from the top (separators are skipped), Up from the bottom.
  void choose(const std::vector<std::string>& keys) {
    ASSERT_TRUE(click_at(card_centre(20), 3));
    const auto popup = wait_for_popup();
    ASSERT_TRUE(popup.has_value()) << "no popup menu";
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(keys_to_popup(keys));
  }
};

TEST_F(MenuTest, RightPressOpensTheMenuAtThePointerWithItsCaptions) {
  const QPoint press = form1_geometry().topLeft() + card_centre(20);
  ASSERT_TRUE(click_at(card_centre(20), 3));
  const auto popup = wait_for_popup();
  ASSERT_TRUE(popup.has_value()) << "no popup menu";
  const QRect menu = x().geometry(*popup);
  // Left-aligned at the pointer; at the bottom of the screen it opens upwards.
  EXPECT_EQ(menu.left(), press.x());
  EXPECT_EQ(menu.bottom() + 1, press.y());
  // Six rows of text and two separators make a menu of some height with dark text in it.
  EXPECT_GT(menu.height(), 100);
  std::this_thread::sleep_for(300ms);
  const QImage shot = x().screenshot(menu);
  const QRegion text = pixels_where(QRect(QPoint(0, 0), menu.size()),
                                    [&](int px, int py) { return qGray(shot.pixel(px, py)) < 100; });
  EXPECT_GT(text.rectCount(), 40) << "captions drawn";
  const auto path = save_screenshot(x().screenshot(menu.adjusted(-120, -20, 260, 30)), ".menu");
  // Hovering the record item opens its submenu.
  x().window_under(menu.topLeft() + QPoint(30, menu.height() * 5 / 16));
  std::this_thread::sleep_for(500ms);
  save_screenshot(x().screenshot(menu.adjusted(-20, -20, 360, 30)), ".record");
  ASSERT_TRUE(keys_to_popup({"Escape", "Escape"}));
  EXPECT_TRUE(wait_until([&] { return !popup_open(); }, 3s)) << path;
  EXPECT_TRUE(nabelo_running());
}

TEST_F(MenuTest, QuitAfterOnePressAnsweredYesCountsOneMoreLossAndEnds) {
  { std::ofstream(folder() / "nabelo.ini") << "[DATA]\nKATCHI=2\nMAKE=5\nAIKO=1\nMAX=15\n"; }
  ASSERT_TRUE(click_at(card_centre(3)));
  std::this_thread::sleep_for(500ms);  // the flip is over
  choose({"Up", "Return"});            // the last item: quit
  const auto question = x().wait_for_window("Nabelo", 5s);
  ASSERT_TRUE(question.has_value()) << "no question asked";
  save_screenshot(x().screenshot(x().geometry(*question).adjusted(-10, -10, 10, 10)), ".question");
  ASSERT_TRUE(type_to(*question, {"Return"}));  // Yes is the default
  EXPECT_EQ(wait_for_exit(5s), std::optional<int>(0));
  EXPECT_EQ(read_file("nabelo.ini"),
            std::optional<std::string>("[DATA]\nKATCHI=2\nMAKE=6\nAIKO=1\nMAX=15\n"));
}

TEST_F(MenuTest, QuitBeforeAnyLeftPressEndsAtOnceAndWritesNothing) {
  choose({"Up", "Return"});
  EXPECT_EQ(wait_for_exit(5s), std::optional<int>(0));
  EXPECT_FALSE(read_file("nabelo.ini").has_value());
}

TEST_F(MenuTest, VersionDialogIsTopmostCentredAndEnterClosesItWhileTheStripStays) {
  choose({"Down", "Down", "Down", "Return"});  // the score, the record, the version
  const auto dialog = x().wait_for_window("バージョン情報", 5s);
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  std::this_thread::sleep_for(300ms);
  const QRect inner = x().geometry(*dialog);
  EXPECT_EQ(inner.size(), QSize(263, 75));
  EXPECT_EQ(inner.topLeft(), QPoint((1024 - 263) / 2, (768 - 75) / 2));
  const auto states = x().net_wm_state(*dialog);
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
  save_screenshot(x().screenshot(inner.adjusted(-10, -10, 10, 10)), ".version");

  ASSERT_TRUE(type_to(*dialog, {"Escape"}));  // no cancel button: nothing happens
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x().find_window("バージョン情報").has_value());
  ASSERT_TRUE(type_to(*dialog, {"Return"}));
  EXPECT_TRUE(wait_until([&] { return !x().find_window("バージョン情報").has_value(); }, 3s));
  EXPECT_TRUE(nabelo_running());
  EXPECT_TRUE(x().find_window("Form1").has_value());
}

}  // namespace
}  // namespace e2e
