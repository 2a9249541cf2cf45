// The popup menu, quitting through it and the version dialog, on the real window.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"
#include "temp_folder.h"

namespace e2e {
namespace {

class MenuTest : public NabeloTest {
 protected:
  // The row of the item the keyboard selected: a band of the highlight colour across the menu.
  std::optional<QRect> selected_row(WindowId popup) {
    const QRect menu = x().geometry(popup);
    const QImage shot = x().screenshot(menu);
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
      int lit = 0;
      for (int px = 0; px < shot.width(); ++px) {
        const QColor c(shot.pixel(px, y));
        lit += c.saturation() > 100 && c.value() > 100;
      }
      if (lit > shot.width() / 2) {
        if (top < 0) top = y;
        bottom = y;
      }
    }
    if (top < 0) return std::nullopt;
    return QRect(menu.left(), menu.top() + top, menu.width(), bottom - top + 1);
  }
};

// An item of the menu or of the record's submenu, as the keyboard selects it: the row the
// test right-clicks is the row the menu highlights for it. Choosing any acts at once: quitting
// before any press ends the program, the version item opens its dialog, an item of the record
// closes the menu.
struct Item {
  const char* name;
  std::vector<std::string> keys;  // from the top of the menu
  bool in_submenu;
};
void PrintTo(const Item& item, std::ostream* out) { *out << item.name; }

class MenuItemTest : public MenuTest, public ::testing::WithParamInterface<Item> {
 protected:
  // The open popups, bottom to top.
  std::vector<WindowId> popups() {
    std::vector<WindowId> open;
    for (const WindowId w : x().viewable_top_levels())
      if (is_popup(w)) open.push_back(w);
    return open;
  }
};

TEST_P(MenuItemTest, RightClickOnAnItemChoosesNothing) {
  ASSERT_TRUE(click_at(card_middle(20), 3));
  const auto root = wait_for_popup();
  ASSERT_TRUE(root.has_value()) << "no popup menu";
  ASSERT_TRUE(wait_until([&] { return x().keyboard_grabbed(); }, 20s)) << "the menu never took the keyboard";
  ASSERT_TRUE(keys_to_popup(GetParam().keys));
  // The submenu is the popup that comes after the menu.
  std::vector<WindowId> open;
  ASSERT_TRUE(wait_until([&] { return (open = popups()).size() == (GetParam().in_submenu ? 2u : 1u); }, 20s))
      << open.size() << " popups open";
  const auto menu = std::find_if(open.begin(), open.end(),
                                 [&](WindowId w) { return (w == *root) != GetParam().in_submenu; });
  ASSERT_NE(menu, open.end());
  std::optional<QRect> row;
  ASSERT_TRUE(wait_until([&] { return (row = selected_row(*menu)).has_value(); }, 20s)) << "no item selected";

  ASSERT_TRUE(x().click(row->center(), 3));
  // A key after the click reaches the menu after it: once the key has moved the highlight,
  // the release has been handled.
  ASSERT_TRUE(keys_to_popup({"Down"}));
  const auto chose = [&] {
    return !nabelo_running() || x().find_window("バージョン情報").has_value() || popups() != open;
  };
  const auto moved = [&] {
    const auto now = selected_row(*menu);
    return now.has_value() && now->top() != row->top();
  };
  wait_until([&] { return chose() || moved(); }, 20s);
  EXPECT_TRUE(nabelo_running()) << "a right click chose " << GetParam().name;
  EXPECT_FALSE(x().find_window("バージョン情報").has_value()) << "a right click chose " << GetParam().name;
  ASSERT_EQ(popups(), open) << "a right click on " << GetParam().name << " closed a menu";
  EXPECT_TRUE(moved()) << "the key after the click did not reach the menu";
}

INSTANTIATE_TEST_SUITE_P(Items, MenuItemTest,
                         ::testing::Values(Item{"Quit", {"Up"}, false},
                                           Item{"Version", {"Down", "Down", "Down"}, false},
                                           Item{"RecordWins", {"Down", "Down", "Right"}, true},
                                           Item{"RecordMostPairs", {"Down", "Down", "Right", "Down"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, RightPressOpensTheMenuAtThePointerWithItsCaptions) {
  const QPoint press = form1_geometry().topLeft() + card_middle(20);
  ASSERT_TRUE(click_at(card_middle(20), 3));
  const auto popup = wait_for_popup();
  ASSERT_TRUE(popup.has_value()) << "no popup menu";
  const QRect menu = x().geometry(*popup);
  // Left-aligned at the pointer; at the bottom of the screen it opens upwards.
  EXPECT_EQ(menu.left(), press.x());
  EXPECT_EQ(menu.bottom() + 1, press.y());
  // Six rows of text and two separators make a menu of some height with dark text in it.
  EXPECT_GT(menu.height(), 100);
  EXPECT_TRUE(carries_program_icon(x(), *popup));
  QRegion text;
  wait_until(
      [&] {
        const QImage shot = x().screenshot(menu);
        text = pixels_where(QRect(QPoint(0, 0), menu.size()),
                            [&](int px, int py) { return qGray(shot.pixel(px, py)) < 100; });
        return text.rectCount() > 40;
      },
      20s);
  EXPECT_GT(text.rectCount(), 40) << "captions drawn";
  const auto path = save_screenshot(x().screenshot(menu.adjusted(-120, -20, 260, 30)), ".menu");
  // Hovering the record item opens its submenu.
  x().window_under(menu.topLeft() + QPoint(30, menu.height() * 5 / 16));
  std::this_thread::sleep_for(500ms);
  save_screenshot(x().screenshot(menu.adjusted(-20, -20, 360, 30)), ".record");
  ASSERT_TRUE(keys_to_popup({"Escape", "Escape"}));
  EXPECT_TRUE(wait_until([&] { return !popup_open(); }, 20s)) << path;
  EXPECT_TRUE(nabelo_running());
}

TEST_F(MenuTest, QuitAfterOnePressAnsweredYesCountsOneMoreLossAndEnds) {
  { std::ofstream(folder() / "nabelo.ini") << "[DATA]\nKATCHI=2\nMAKE=5\nAIKO=1\nMAX=15\n"; }
  quit_during_a_game(".question");
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_file("nabelo.ini"),
            std::optional<std::string>("[DATA]\nKATCHI=2\nMAKE=6\nAIKO=1\nMAX=15\n"));
}

// The question's buttons show their words only, and nothing of the icon theme is read to
// make them. The theme's index here is a pipe no one writes: a program that opened it would
// wait there, and the question would not come.
class IconThemeTest : public MenuTest {
 protected:
  void before_launch() override {
    const std::filesystem::path share = folder().parent_path() / "share";
    std::filesystem::create_directories(share / "icons" / "hicolor");
    index_ = share / "icons" / "hicolor" / "index.theme";
    ASSERT_EQ(::mkfifo(index_.c_str(), 0600), 0);
    set_environment("XDG_DATA_DIRS", share.string());
  }
  // Whether a reader holds the pipe open: the program, waiting in the theme's index.
  bool index_read() const {
    const int fd = ::open(index_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;  // ENXIO: no reader
    ::close(fd);               // the reader gets an empty index and goes on
    return true;
  }
  std::filesystem::path index_;
};

TEST_F(IconThemeTest, TheQuestionComesWithoutReadingTheIconTheme) {
  ASSERT_TRUE(click_at(card_middle(3)));
  choose({"Up", "Return"});  // the last item: quit
  const auto question = x().wait_for_window("Nabelo", 20s);
  EXPECT_FALSE(index_read()) << "the program opened the icon theme's index";
  ASSERT_TRUE(question.has_value()) << "no question asked";
  ASSERT_TRUE(x().type_keys(*question, {"Return"}));
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
}

// An installed copy: its folder takes no file, so the record lives in the user's settings.
struct SettingsCase {
  const char* name;
  std::map<std::string, std::string> env;  // paths relative to the scratch folder
  const char* record;                      // relative to the scratch folder
  const char* stored;                      // there before the start; "" for nothing
};
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class RecordInSettingsTest : public MenuTest, public ::testing::WithParamInterface<SettingsCase> {
 protected:
  std::filesystem::path scratch() const { return folder().parent_path(); }
  void before_launch() override {
    for (const auto& [name, value] : GetParam().env)
      set_environment(name, value.empty() ? "" : (scratch() / value).string());
    if (*GetParam().stored) {
      std::filesystem::create_directories((scratch() / GetParam().record).parent_path());
      std::ofstream(scratch() / GetParam().record) << GetParam().stored;
    }
    read_only_.emplace(folder());
    if (!read_only_->ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  }
  void TearDown() override {
    read_only_.reset();
    MenuTest::TearDown();
  }
  std::optional<test::ReadOnlyFolder> read_only_;
};

TEST_P(RecordInSettingsTest, QuitPenaltyLandsInTheSettingsFolder) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  const std::string expected = *GetParam().stored ? "[DATA]\nMAKE=6\n" : "[DATA]\nMAKE=1\n";
  EXPECT_EQ(test::read_file((scratch() / GetParam().record).string()), expected);
  EXPECT_FALSE(read_file("nabelo.ini").has_value());
}

INSTANTIATE_TEST_SUITE_P(Desktops, RecordInSettingsTest,
                         ::testing::Values(SettingsCase{"ConfigHomeHoldsTheRecord",
                                                        {{"XDG_CONFIG_HOME", "config"}},
                                                        "config/nabelo/nabelo.ini",
                                                        "[DATA]\nMAKE=5\n"},
                                           SettingsCase{"HomeWithoutConfigFolder",
                                                        {{"XDG_CONFIG_HOME", ""}, {"HOME", "home"}},
                                                        "home/.config/nabelo/nabelo.ini",
                                                        ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, QuitBeforeAnyLeftPressEndsAtOnceAndWritesNothing) {
  choose({"Up", "Return"});
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_FALSE(read_file("nabelo.ini").has_value());
}

TEST_F(MenuTest, VersionDialogIsTopmostCentredAndEnterClosesItWhileTheStripStays) {
  choose({"Down", "Down", "Down", "Return"});  // the score, the record, the version
  const auto dialog = x().wait_for_window("バージョン情報", 20s);
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  const QRect centred(QPoint((1024 - 263) / 2, (768 - 75) / 2), QSize(263, 75));
  wait_until([&] { return x().geometry(*dialog) == centred; }, 20s);
  const QRect inner = x().geometry(*dialog);
  EXPECT_EQ(inner.size(), centred.size());
  EXPECT_EQ(inner.topLeft(), centred.topLeft());
  const auto states = x().net_wm_state(*dialog);
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
  EXPECT_TRUE(carries_program_icon(x(), *dialog));
  save_screenshot(x().screenshot(inner.adjusted(-10, -10, 10, 10)), ".version");

  ASSERT_TRUE(x().type_keys(*dialog, {"Escape"}));  // no cancel button: nothing happens
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x().find_window("バージョン情報").has_value());
  ASSERT_TRUE(x().type_keys(*dialog, {"Return"}));
  EXPECT_TRUE(wait_until([&] { return !x().find_window("バージョン情報").has_value(); }, 20s));
  EXPECT_TRUE(nabelo_running());
  EXPECT_TRUE(x().find_window("Form1").has_value());
}

// A window manager frames the dialog; the frame is what is centred.
class MenuUnderWindowManagerTest : public MenuTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  void before_launch() override { start_window_manager(GetParam()); }
  // The window titled `title` once the window manager has framed it.
  std::optional<WindowId> framed(const std::string& title) {
    const auto window = x().wait_for_window(title, 20s);
    if (!window) return window;
    wait_until([&] { return !x().atom_list_property(*window, "_NET_WM_ALLOWED_ACTIONS").empty(); }, 20s);
    return window;
  }
  // A picture of the screen once `window` is painted there (a light dialog face), for looking at.
  void picture_once_painted(WindowId window) {
    QImage shot;
    wait_until(
        [&] {
          shot = x().screenshot();
          const QRect inner = x().geometry(window) & shot.rect();
          int light = 0, samples = 0;
          for (int y = inner.top(); y <= inner.bottom(); y += 4)
            for (int x_pos = inner.left(); x_pos <= inner.right(); x_pos += 4, ++samples)
              light += qGray(shot.pixel(x_pos, y)) > 180;
          return light * 2 > samples;
        },
        10s, 50ms);
    save_screenshot(shot, ".framed");
  }
  // A fixed dialog frame, as the window asks for it and as the window manager allows it: a
  // title and a close button (where closing answers), nothing to minimise, maximise or resize.
  void expect_move_and_close_only(WindowId window, bool close_button = true) {
    // _MOTIF_WM_HINTS: flags (1 functions, 2 decorations), functions, decorations.
    const std::vector<long> motif = x().cardinal_property(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u) << "no _MOTIF_WM_HINTS";
    constexpr long kFunctionsSet = 1, kDecorationsSet = 2;
    constexpr long kAll = 1, kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32;
    constexpr long kResizeHandle = 4, kTitle = 8, kMinimiseButton = 32, kMaximiseButton = 64;
    ASSERT_EQ(motif[0] & (kFunctionsSet | kDecorationsSet), kFunctionsSet | kDecorationsSet);
    EXPECT_EQ(motif[1] & (kAll | kResize | kMinimise | kMaximise | kMove | kClose),
              kMove | (close_button ? kClose : 0))
        << "functions " << motif[1];
    EXPECT_EQ(motif[2] & (kAll | kResizeHandle | kTitle | kMinimiseButton | kMaximiseButton), kTitle)
        << "decorations " << motif[2];

    const auto actions = x().atom_list_property(window, "_NET_WM_ALLOWED_ACTIONS");
    const auto allowed = [&](const char* action) {
      return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    // A manager may keep the close action of a box without a close button: closing gives no answer.
    if (close_button) {
      EXPECT_TRUE(allowed("_NET_WM_ACTION_CLOSE"));
    }
    EXPECT_TRUE(allowed("_NET_WM_ACTION_MOVE"));
    for (const char* action :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
      EXPECT_FALSE(allowed(action)) << action;
    // openbox offers minimising every dialog, whatever it asks for; kwin a dialog that takes
    // the keyboard. A minimise there is undone (below).
    if (GetParam() != WindowManager::Openbox && GetParam() != WindowManager::Kwin) {
      EXPECT_FALSE(allowed("_NET_WM_ACTION_MINIMIZE"));
    }
  }
  // A minimise request, which a manager that draws the button anyway sends, leaves the window
  // on the screen with the keyboard: Enter still answers it.
  void expect_enter_answers_after_a_minimise(WindowId window) {
    const std::string title = x().title(window);
    // Where the manager minimises at all, the window goes at once.
    const XServer::Minimised minimised = x().minimise(window, 3s);
    EXPECT_TRUE(!minimised.hidden || minimised.back) << "minimised, and no taskbar button to bring it back";
    const auto active = [&] {
      const std::vector<long> a = x().cardinal_property(x().root(), "_NET_ACTIVE_WINDOW");
      return !a.empty() && static_cast<WindowId>(a[0]) == window;
    };
    EXPECT_TRUE(wait_until(active, 10s)) << "the keyboard did not come back";
    // To wherever the keyboard is, as a player's key goes.
    ASSERT_TRUE(keys_to_popup({"Return"}));
    EXPECT_TRUE(wait_until([&] { return x().find_windows(title).empty(); }, 10s)) << "Enter did not answer";
  }
};

TEST_P(MenuUnderWindowManagerTest, VersionDialogAsksForMoveAndCloseOnlyAndTheManagerAllowsNoMore) {
  choose({"Down", "Down", "Down", "Return"});
  const auto dialog = framed("バージョン情報");
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  picture_once_painted(*dialog);
  expect_move_and_close_only(*dialog);
  EXPECT_TRUE(nabelo_running());
}

TEST_P(MenuUnderWindowManagerTest, TheQuestionBoxAsksForMoveOnlyAndTheManagerAllowsNoMore) {
  ASSERT_TRUE(click_at(card_middle(0)));
  choose({"Up", "Return"});  // quit, during a game: asked first
  const auto question = framed("Nabelo");
  ASSERT_TRUE(question.has_value()) << "no question asked";
  picture_once_painted(*question);
  expect_move_and_close_only(*question, false);  // no answer without a button: no close button
  EXPECT_TRUE(nabelo_running());
}

TEST_P(MenuUnderWindowManagerTest, EnterClosesTheVersionDialogAfterAMinimiseRequest) {
  choose({"Down", "Down", "Down", "Return"});
  const auto dialog = framed("バージョン情報");
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  expect_enter_answers_after_a_minimise(*dialog);
  EXPECT_TRUE(nabelo_running());
}

TEST_P(MenuUnderWindowManagerTest, EnterAnswersTheQuestionAfterAMinimiseRequest) {
  ASSERT_TRUE(click_at(card_middle(0)));
  choose({"Up", "Return"});
  const auto question = framed("Nabelo");
  ASSERT_TRUE(question.has_value()) << "no question asked";
  expect_enter_answers_after_a_minimise(*question);
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << "Yes, the default, ends the game";
}

// The dialog and the boxes belong to the strip: a manager keeps them with it.
TEST_P(MenuUnderWindowManagerTest, TheVersionDialogAndTheQuestionBelongToTheStrip) {
  const auto owner = [&](WindowId window) {
    const std::vector<long> v = x().cardinal_property(window, "WM_TRANSIENT_FOR");
    return v.empty() ? WindowId{0} : static_cast<WindowId>(v[0]);
  };
  choose({"Down", "Down", "Down", "Return"});
  const auto dialog = framed("バージョン情報");
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  EXPECT_EQ(owner(*dialog), form1());
  ASSERT_TRUE(x().type_keys(*dialog, {"Return"}));
  ASSERT_TRUE(wait_until([&] { return !x().find_window("バージョン情報").has_value(); }, 20s));
  // mutter and kwin dim the owner of a modal dialog and fade it back once the dialog is gone;
  // until then a back does not read as one. The press waits for the strip as the player sees it.
  ASSERT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 20s)) << "the strip stayed dimmed";
  ASSERT_TRUE(click_at(card_middle(0)));
  ASSERT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 0); }, 10s)) << "the card did not turn";
  choose({"Up", "Return"});
  const auto question = framed("Nabelo");
  ASSERT_TRUE(question.has_value()) << "no question asked";
  EXPECT_EQ(owner(*question), form1());
}

TEST_P(MenuUnderWindowManagerTest, VersionDialogStaysWhereThePlayerMovesIt) {
  choose({"Down", "Down", "Down", "Return"});
  const auto dialog = framed("バージョン情報");
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  const QRect centred(QPoint((1024 - 263) / 2, (768 - 75) / 2), QSize(263, 75));
  ASSERT_TRUE(wait_until([&] { return x().geometry(*dialog).center().x() == centred.center().x(); }, 20s))
      << "not centred: " << ::testing::PrintToString(x().geometry(*dialog));
  const QPoint moved(120, 140);
  ASSERT_EQ(run_command({"xdotool", "windowmove", std::to_string(*dialog), std::to_string(moved.x()),
                         std::to_string(moved.y())},
                        {{"DISPLAY", x().display_name()}}),
            0);
  ASSERT_TRUE(wait_until([&] { return x().geometry(*dialog).topLeft() == moved; }, 20s))
      << "the window manager did not move it: " << ::testing::PrintToString(x().geometry(*dialog));
  // Pulled back, it would be within a round of the window manager's.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(x().geometry(*dialog).topLeft(), moved) << "pulled back after the move";
}

TEST_P(MenuUnderWindowManagerTest, VersionDialogIsCentredWithItsFrame) {
  choose({"Down", "Down", "Down", "Return"});
  const auto dialog = x().wait_for_window("バージョン情報", 20s);
  ASSERT_TRUE(dialog.has_value()) << "no version dialog";
  const QPoint screen_centre(1024 / 2, 768 / 2);
  QRect frame;
  const auto centred = [&] {
    const std::vector<long> extents = x().cardinal_property(*dialog, "_NET_FRAME_EXTENTS");  // l, r, t, b
    if (extents.size() != 4 || extents[2] == 0) return false;
    frame = x().geometry(*dialog).adjusted(-extents[0], -extents[2], extents[1], extents[3]);
    return (frame.topLeft() + frame.bottomRight() + QPoint(1, 1)) / 2 == screen_centre;
  };
  const bool ok = wait_until(centred, 20s);
  const auto path = save_screenshot(x().screenshot(), ".framed");
  EXPECT_TRUE(ok) << "frame " << ::testing::PrintToString(frame) << " is not centred on the screen; see "
                  << path;
}

INSTANTIATE_TEST_SUITE_P(Desktops, MenuUnderWindowManagerTest,
                         ::testing::Values(WindowManager::Openbox, WindowManager::Xfwm4,
                                           WindowManager::Mutter, WindowManager::Kwin),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace e2e
