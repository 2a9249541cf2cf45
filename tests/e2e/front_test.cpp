// The strip in front of the player on the desktops people use: at start, above the window
// that has the focus, and brought back by a second start.

#include <algorithm>

#include "harness.h"

namespace e2e {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class DesktopsTest : public NabeloTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  void before_launch() override { start_window_manager(GetParam()); }
};

const auto kDesktops = ::testing::Values(WindowManager::Openbox, WindowManager::Xfwm4, WindowManager::Icewm,
                                         WindowManager::Mutter, WindowManager::Kwin);

TEST_P(DesktopsTest, StripShowsOnTheWorkAreaBottomOffTheTaskbar) {
  std::vector<long> area = x().cardinal_property(x().root(), "_NET_WORKAREA");
  if (area.size() < 4) area = {0, 0, 1024, 768};
  const QRect expected(static_cast<int>(area[0]) + 100, static_cast<int>(area[1] + area[3]) - 20, 520, 20);
  EXPECT_TRUE(wait_until([&] { return form1_geometry() == expected; }, 10s)) << form1_geometry().y();
  const auto state = x().net_wm_state(form1());
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
  // Card 0 shows its back on the screen.
  EXPECT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 10s));
  save_screenshot(x().screenshot());
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopsTest, kDesktops,
                         [](const auto& info) { return name_of(info.param); });

constexpr QRgb kOther = 0x3C8C3C;  // another program's window; in no card picture

// Another program's window over the strip: the player has just clicked in it.
class FrontTest : public DesktopsTest {
 protected:
  // Maps another program's window over `area`, clicks in it and waits until it has the
  // focus and lies on top of the strip, if there is one.
  WindowId cover(const QRect& area) {
    const WindowId other = x().create_window(area, kOther);
    x().map(other);
    use(other);
    return other;
  }
  // A click in the other window, away from the strip, where the screen shows it: it has the
  // focus and lies on top.
  void use(WindowId other) {
    // Where the window lies once its manager has placed it.
    QPoint where;
    EXPECT_TRUE(wait_until(
        [&] {
          where = x().geometry(other).topLeft() + QPoint(5, 5);
          return rgb_at(x().screenshot(QRect(where, QSize(1, 1))), 0, 0) == kOther;
        },
        10s))
        << "the other window does not show";
    EXPECT_TRUE(x().click_in_own_window(other, where)) << "the click missed the window";
    EXPECT_TRUE(wait_until([&] { return x().focus() == other; }, 10s)) << "the other window has no focus";
    if (form1() != 0) {
      EXPECT_TRUE(wait_until([&] { return x().above(other, form1()); }, 10s))
          << "the other window is not on top";
    }
  }
  // The strip lies above `other`, shows its cards, keeps off the taskbar and asks for no
  // attention. With a question open, kwin dims the strip that owns it: its cards show, but
  // not in their own colours.
  void expect_in_front_of(WindowId other, const std::string& suffix, bool question_open = false) {
    EXPECT_TRUE(wait_until([&] { return x().above(form1(), other); }, 5s))
        << "the strip stays under the other window";
    if (!question_open || GetParam() != WindowManager::Kwin) {
      EXPECT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 5s))
          << "the strip's cards do not show";
    }
    x().sync();
    const auto state = x().net_wm_state(form1());
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(contains(state, "_NET_WM_STATE_DEMANDS_ATTENTION"));
    EXPECT_FALSE(contains(state, "_NET_WM_STATE_ABOVE")) << "the strip is kept above every window";
    const QRect strip = form1_geometry();
    save_screenshot(x().screenshot(QRect(0, strip.y() - 60, 700, 100)), suffix);
  }
};

TEST_P(FrontTest, ASecondStartBringsTheStripOverTheFocusedWindowAndBackFromMinimised) {
  ASSERT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 10s));
  const WindowId other = cover(form1_geometry().adjusted(-20, -40, 20, 0));
  Child second = start_another_copy("second.log");
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  expect_in_front_of(other, ".raised");

  use(other);
  if (!contains(x().atom_list_property(form1(), "_NET_WM_ALLOWED_ACTIONS"), "_NET_WM_ACTION_MINIMIZE")) {
    // The manager offers no minimising of the strip (mutter): nothing to restore.
    return;
  }
  x().ask_to_minimise(form1());
  ASSERT_TRUE(wait_until([&] { return x().iconic(form1()); }, 10s)) << "the strip could not be minimised";
  Child third = start_another_copy("third.log");
  EXPECT_EQ(third.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return !x().iconic(form1()) && x().find_window("Form1") == form1(); }, 5s))
      << "the strip stays minimised";
  expect_in_front_of(other, ".restored");
  EXPECT_TRUE(nabelo_running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, FrontTest, kDesktops,
                         [](const auto& info) { return name_of(info.param); });

// The player left the game at its question, which stays open, and went on in another window.
TEST_P(FrontTest, ASecondStartBringsTheStripAndItsOpenQuestionOverTheOtherWindow) {
  ASSERT_TRUE(click_at(card_middle(3)));
  choose({"Up", "Return"});  // quit: a game is under way, so the game asks first
  const auto question = x().wait_for_window("Nabelo", 20s);
  ASSERT_TRUE(question.has_value()) << "no question asked";
  const WindowId other = cover(QRect({0, 0}, x().screen_size()));
  ASSERT_TRUE(wait_until([&] { return x().above(other, *question); }, 10s)) << "the question stays in front";
  Child second = start_another_copy("second.log");
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  expect_in_front_of(other, ".asked", true);
  EXPECT_TRUE(wait_until([&] { return x().above(*question, other) && x().above(*question, form1()); }, 5s))
      << "the question stays under the other window";
  EXPECT_FALSE(contains(x().net_wm_state(*question), "_NET_WM_STATE_DEMANDS_ATTENTION"));
  save_screenshot(x().screenshot(), ".question");
}

// Started from a launcher, which hands the program a startup id carrying the time of the
// player's click and shows a busy pointer until the program answers for the launch.
class LaunchedAgainTest : public FrontTest {};

TEST_P(LaunchedAgainTest, TheLaunchersTimeBringsTheStripOverAndItsFeedbackEnds) {
  ASSERT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 10s));
  const WindowId other = cover(form1_geometry().adjusted(-20, -40, 20, 0));
  const std::vector<long> clicked = x().cardinal_property(other, "_NET_WM_USER_TIME");
  ASSERT_EQ(clicked.size(), 1u);
  // The launcher's click comes after the one in the other window.
  const std::string id = "e2e-launcher-42-nabelo_TIME" + std::to_string(clicked[0] + 1);
  x().watch_startup_messages();
  Child second = start_another_copy("second.log", {}, {{"DESKTOP_STARTUP_ID", id}});
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  expect_in_front_of(other, ".launched");
  // The strip tells the manager the launcher's time, not its own.
  const std::vector<long> holder = x().cardinal_property(form1(), "_NET_WM_USER_TIME_WINDOW");
  const WindowId timed = holder.size() == 1 ? static_cast<WindowId>(holder[0]) : form1();
  EXPECT_EQ(x().cardinal_property(timed, "_NET_WM_USER_TIME"), std::vector<long>{clicked[0] + 1});
  std::vector<std::string> messages;
  EXPECT_TRUE(wait_until(
      [&] {
        for (const std::string& m : x().startup_messages()) messages.push_back(m);
        return std::find(messages.begin(), messages.end(), "remove: ID=" + id) != messages.end();
      },
      5s))
      << "the launch was not ended; messages: " << ::testing::PrintToString(messages);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LaunchedAgainTest,
                         ::testing::Values(WindowManager::Mutter, WindowManager::Kwin),
                         [](const auto& info) { return name_of(info.param); });

// The player starts the game from a window that has the focus and covers the bottom of the
// screen, as a terminal does.
class FirstMapTest : public FrontTest {
 protected:
  void before_launch() override {
    FrontTest::before_launch();
    if (HasFatalFailure()) return;
    std::vector<long> area = x().cardinal_property(x().root(), "_NET_WORKAREA");
    if (area.size() < 4) area = {0, 0, 1024, 768};
    other_ = cover(QRect(0, static_cast<int>(area[1] + area[3]) - 200, 700, 200));
  }
  WindowId other_ = 0;
};

TEST_P(FirstMapTest, TheStripMapsOverTheFocusedWindowAndStaysBelowOnceThePlayerUsesIt) {
  expect_in_front_of(other_, ".mapped");
  // A game, then back to the other window.
  ASSERT_TRUE(click_at(card_middle(0)));
  ASSERT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 0); }, 10s));
  use(other_);
  EXPECT_FALSE(x().above(form1(), other_));
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstMapTest, kDesktops,
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace e2e
