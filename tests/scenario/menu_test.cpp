/*
 * Drives the strip's right-click menu through the simulated window system, checking the score and
 * record it lists, quitting at different stages of play, and the version dialog. A test scripts
 * the menu choices and message box answers first, then queues the mouse presses and lets the
 * simulation run, which handles them. Quitting surfaces as a ProcessEnded exception out of that
 * run, after which the form and nabelo.ini can still be inspected. The record file lives in a
 * temporary folder posing as the program's own, so what a quit stores is read back from there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sim_game.h"
#include "temp_folder.h"

namespace {

using forms::sim::ProcessEnded;

// Compared as a whole list, so the order of the rows, the separators and the zeros shown when
// there is no record file all count.
const std::vector<std::string> kFreshMenu = {"You：0組 Com：0組",
                                             "過去の戦歴",
                                             "0勝0負0引き分け 勝率0％",
                                             "最大獲得組数：0組",
                                             "-",
                                             "バージョン情報",
                                             "-",
                                             "終了"};
// Warns that ending during play counts as a loss and asks whether to end; the prompt has to match
// to the character.
constexpr const char* kQuitQuestion = "Play中の終了は「負け」としてカウントされますが終わりますか？";

class Menu : public ::testing::Test {
 protected:
  // Only names the folder; starting is left to each test, so that one can put a nabelo.ini there
  // before the program starts.
  void SetUp() override { game.sim.executable_info = {folder.path().string(), "nabelo"}; }
  void start() {
    game.start();
    game.deal_in_order();
  }
  // Scripts the choice before queueing the press (2 is the right button). Nothing is shown until
  // the test runs the simulation, and an empty choice dismisses the menu.
  void right_press(int slot, const std::string& choice) {
    game.sim.choose_menu_item(choice);
    game.press_slot(slot, -1, 2);
  }
  std::string ini() const { return test::read_file(folder.file("nabelo.ini")); }
  // The player misses with 0 and 1; the computer then misses with 20 and 21. Returns the
  // time of the second pick: the computer's turn begins 1400 ms later.
  int64_t miss_into_the_computers_turn() {
    // In the unshuffled deck slot s pairs with s + 13, so 20 and 21 match 7 and 8: neither each
    // other nor the remembered 0 and 1. The computer's turn therefore ends after a single miss.
    game.script_picks({20, 21});
    game.click_slot(0);
    const int64_t t0 = game.sim.now_ms();
    // Queued rather than clicked through, so the caller can still add presses at times after t0
    // that fall inside the computer's turn.
    game.press_slot(1, t0);
    return t0;
  }

  // Declared before the game, hence destroyed after it: the folder outlives the program that uses
  // it.
  test::TempFolder folder;
  test::SimGame game;
};

TEST_F(Menu, ARightPressShowsTheScoreAndRecordAndTouchesNothingElse) {
  start();
  right_press(7, "senka");
  game.sim.run();
  ASSERT_EQ(game.sim.popups().size(), 1u);
  EXPECT_EQ(game.sim.popups()[0], kFreshMenu);
  EXPECT_FALSE(game.form.Game_start_f);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.'));

  game.click_slot(0);
  right_press(7, "");  // dismissed
  game.sim.run();
  EXPECT_EQ(game.form.Click_mode, 1) << "the first pick waits as it was";
  EXPECT_EQ(test::strip_text(game.form)[7], '.');
}

TEST_F(Menu, TheMiddleButtonDoesNothing) {
  start();
  game.press_slot(3, -1, 4);
  game.sim.run();  // an unscripted popup would throw here
  EXPECT_FALSE(game.form.Game_start_f);
  EXPECT_TRUE(game.sim.popups().empty());
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.'));
}

TEST_F(Menu, QuitBeforeAnyLeftPressEndsAtOnceWithoutTouchingTheFile) {
  test::write_file(folder.file("nabelo.ini"), "[DATA]\r\nMAKE=5\r\n");
  start();
  right_press(0, "mend");
  EXPECT_THROW(game.sim.run(), ProcessEnded);
  EXPECT_TRUE(game.sim.messages().empty());
  EXPECT_EQ(ini(), "[DATA]\r\nMAKE=5\r\n");
}

TEST_F(Menu, QuitWithoutAFileAndNoGameLeavesNoFile) {
  start();
  right_press(0, "mend");
  EXPECT_THROW(game.sim.run(), ProcessEnded);
  EXPECT_FALSE(std::filesystem::exists(folder.file("nabelo.ini")));
}

TEST_F(Menu, QuitDuringAGameAsksAndNoCarriesOn) {
  start();
  // Calls the handler directly with a position beyond the cards. This is enough to make the quit
  // below ask its question.
  game.form.OnMouseDown(1, 0, 9999 * 15, 0);  // a left press that turns no card still counts
  game.sim.answer_message_box(forms::vbNo);
  right_press(0, "mend");
  game.sim.run();
  ASSERT_EQ(game.sim.messages().size(), 1u);
  const auto& question = game.sim.messages()[0].box;
  EXPECT_EQ(question.prompt, kQuitQuestion);
  EXPECT_EQ(question.buttons, forms::vbYesNo);
  EXPECT_EQ(question.title, "Nabelo");
  EXPECT_FALSE(std::filesystem::exists(folder.file("nabelo.ini")));
  game.click_slot(0);
  game.click_slot(13);
  EXPECT_EQ(game.form.You_pairs, 1) << "the game went on";
}

TEST_F(Menu, QuitDuringAGameAnsweredYesCountsALossInTheFileOnly) {
  // A double ends near 1.8e308, at 309 digits, so 400 nines cannot be read as a finite number. The
  // string must outlive the table below, which keeps pointers into it.
  const std::string beyond_any_number = "[DATA]\nMAKE=" + std::string(400, '9') + "\n";
  struct Case {
    const char* name;
    const char* stored;  // null: no file
    const char* after;
  } const cases[] = {
      {"a stored 5 becomes 6, the rest as it was", "[DATA]\nKATCHI=3\nMAKE=5\nAIKO=1\nMAX=20\n",
       "[DATA]\nKATCHI=3\nMAKE=6\nAIKO=1\nMAX=20\n"},
      {"no file: the section holds MAKE=1 only", nullptr, "[DATA]\nMAKE=1\n"},
      {"read without rounding", "[DATA]\nMAKE=2.5\n", "[DATA]\nMAKE=3.5\n"},
      {"not a number counts as 0", "[DATA]\r\nMAKE=lots\r\n", "[DATA]\r\nMAKE=1\r\n"},
      {"too large for any number: kept as it is", beyond_any_number.c_str(), beyond_any_number.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder own;
    // Each case needs its own game, since the quit ends the simulated process, and its own folder,
    // so that no record leaks into the next case.
    test::SimGame g;
    g.sim.executable_info = {own.path().string(), "nabelo"};
    if (c.stored != nullptr) test::write_file(own.file("nabelo.ini"), c.stored);
    g.start();
    const int32_t losses = g.form.Lose_count;
    g.click_slot(0);
    g.sim.answer_message_box(forms::vbYes);
    g.sim.choose_menu_item("mend");
    g.press_slot(9, -1, 2);
    EXPECT_THROW(g.sim.run(), ProcessEnded);
    // An existing file keeps its line ends, CRLF or LF, as the rows spell out; only the text
    // expected in a newly made file goes through in_new_file.
    EXPECT_EQ(test::read_file(own.file("nabelo.ini")), c.stored ? c.after : test::in_new_file(c.after));
    EXPECT_EQ(g.form.Lose_count, losses) << "the counter in memory stays";
  }
}

TEST_F(Menu, QuitAfterAFinishedGameAndANewDealAsksNothing) {
  start();
  game.leave_last_pair(13, 12);
  // The answers are used in order: OK for the result, then Yes for another game. Both must be
  // scripted before the clicks that finish the game.
  game.sim.answer_message_box(forms::vbOK);
  game.sim.answer_message_box(forms::vbYes);
  game.click_slot(0);
  game.click_slot(13);
  // Read after the finished game, so the comparison at the end shows only whether quitting added a
  // loss.
  const std::string stored = ini();
  right_press(5, "mend");
  EXPECT_THROW(game.sim.run(), ProcessEnded);
  EXPECT_EQ(game.sim.messages().size(), 2u) << "only the result and the play-again question";
  EXPECT_EQ(ini(), stored);
}

TEST_F(Menu, ADisplayItemChosenDuringTheComputersTurnLetsTheTurnGoOn) {
  start();
  const int64_t t0 = miss_into_the_computers_turn();
  // Right presses during the computer's turn.
  for (const char* item : {"senka", "m_kachi", "m_max"}) game.sim.choose_menu_item(item);
  // The turn begins at t0 + 1400, so the first press comes 600 ms into it. Each press opens one
  // menu and uses up one scripted choice.
  for (const int64_t t : {2000, 2500, 3000}) game.sim.press_at(t0 + t, game.slot_point(30), 2);
  game.sim.run();
  EXPECT_EQ(game.sim.popups().size(), 3u);
  EXPECT_EQ(game.sim.popups()[0][0], "You：0組 Com：0組");
  EXPECT_EQ(game.form.Com_memory[20], 20) << "the computer finished its turn";
  EXPECT_EQ(game.form.Com_memory[21], 21);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_TRUE(game.form.Game_start_f);
}

TEST_F(Menu, TheVersionDialogOpenedDuringAPauseLetsTheTurnGoOnOnceClosed) {
  start();
  const int64_t t0 = miss_into_the_computers_turn();
  game.sim.choose_menu_item("mver");
  // Stays -1 if the dialog never opens, which the check after the run would catch.
  int64_t closed_at = -1;
  game.sim.during_modal([&](forms::WindowId dialog) {
    EXPECT_EQ(game.form.Click_mode, 100) << "opened inside the computer's turn";
    closed_at = game.sim.now_ms() + 3000;  // the player reads it for a while
    // The key has to be scheduled from in here, because the dialog's id is known only once it is
    // open.
    game.sim.key_at(closed_at, dialog, forms::Key::Return);
  });
  game.sim.press_at(t0 + 2000, game.slot_point(30), 2);
  game.sim.run();
  EXPECT_GT(closed_at, 0);
  EXPECT_EQ(game.form.Com_memory[20], 20) << "the computer finished its turn after the dialog";
  EXPECT_EQ(game.form.Com_memory[21], 21);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_GE(game.sim.now_ms(), closed_at);
}

TEST_F(Menu, QuitDuringTheComputersTurnEndsItThere) {
  start();
  const int64_t t0 = miss_into_the_computers_turn();
  game.sim.answer_message_box(forms::vbYes);
  game.sim.choose_menu_item("mend");
  game.sim.press_at(t0 + 2000, game.slot_point(30), 2);
  EXPECT_THROW(game.sim.run(), ProcessEnded);
  EXPECT_EQ(ini(), test::in_new_file("[DATA]\nMAKE=1\n"));
  // 100 marks a slot with nothing remembered; had the turn gone on to its second pick, this would
  // hold 21.
  EXPECT_EQ(game.form.Com_memory[21], 100) << "nothing of the turn ran after the end";
}

TEST_F(Menu, TheVersionDialogIsModalTopmostCentredAndMadeAnewEachTime) {
  start();
  std::vector<forms::sim::SimWindowSystem::Window> seen;
  std::vector<forms::WindowId> ids;
  for (int i = 0; i < 2; ++i) {
    game.sim.choose_menu_item("mver");
    game.sim.during_modal([&](forms::WindowId dialog) {
      // Keeps a copy, as the window itself is gone once the dialog closes.
      seen.push_back(game.sim.window(dialog));
      ids.push_back(dialog);
      game.press_slot(3, game.sim.now_ms() + 10);                           // blocked by the modal dialog
      game.sim.key_at(game.sim.now_ms() + 20, dialog, forms::Key::Escape);  // does nothing
      game.sim.key_at(game.sim.now_ms() + 30, dialog, forms::Key::Return);  // OK
    });
  }
  game.press_slot(0, -1, 2);
  game.press_slot(0, game.sim.now_ms() + 100, 2);
  game.sim.run();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& dialog : seen) {
    EXPECT_EQ(dialog.design.title, "バージョン情報");
    EXPECT_EQ(dialog.design.border, forms::Border::FixedDialog);
    EXPECT_FALSE(dialog.design.in_taskbar);
    EXPECT_TRUE(dialog.topmost);
    EXPECT_TRUE(dialog.visible);
    // Integer division rounds the centre down: 761 / 2 gives 380 and 693 / 2 gives 346.
    EXPECT_EQ(dialog.geometry, QRect((1024 - 263) / 2, (768 - 75) / 2, 263, 75));
    EXPECT_FALSE(dialog.design.icon.isNull());
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_FALSE(game.sim.exists(ids[1])) << "destroyed on close";
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.'));
  EXPECT_FALSE(game.form.Game_start_f);
}

TEST_F(Menu, TheVersionDialogsControlsSitWhereTheyAreDesigned) {
  start();
  std::vector<forms::ControlSpec> controls;
  game.sim.choose_menu_item("mver");
  game.sim.during_modal([&](forms::WindowId dialog) {
    controls = game.sim.window(dialog).design.controls;
    game.sim.close_request_at(game.sim.now_ms(), dialog);  // the title bar's close button
  });
  game.press_slot(0, -1, 2);
  game.sim.run();
  struct Expected {
    const char* name;
    // Null where the caption is not checked.
    const char* caption;
    QRect pixels;
  } const expected[] = {
      {"Command1", "OK", QRect(205, 8, 53, 23)},
      {"Label3", "Nabelo", QRect(56, 16, 145, 19)},
      {"Label2", "Version 1.0.0", QRect(101, 35, 101, 19)},
      {"Label1", nullptr, QRect(52, 62, 185, 15)},
      {"Image1", nullptr, QRect(12, 16, 32, 32)},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    // Looked up by name, so the table's order does not matter; the tab order is checked separately
    // below.
    const auto it =
        std::find_if(controls.begin(), controls.end(), [&](const auto& c) { return c.name == e.name; });
    ASSERT_NE(it, controls.end());
    EXPECT_EQ(it->rect, e.pixels);
    if (e.caption != nullptr) {
      EXPECT_EQ(it->caption, e.caption);
    }
  }
  // Stops the test here if no dialog was seen, since front() on an empty vector is undefined.
  ASSERT_FALSE(controls.empty());
  EXPECT_EQ(controls.front().name, "Command1") << "first in the tab order";
  EXPECT_TRUE(controls.front().is_default);
  // The separator: white on row 58, the dark line of width 2 below it, past both sides.
  std::vector<std::tuple<QLine, int, QRgb>> lines;
  for (const auto& c : controls)
    if (c.kind == forms::ControlSpec::Kind::Line)
      lines.emplace_back(c.line, c.line_width, c.colour.rgb() & 0xFFFFFF);
  EXPECT_EQ(lines, (std::vector<std::tuple<QLine, int, QRgb>>{{QLine(-9, 58, 689, 58), 1, 0xFFFFFF},
                                                              {QLine(-3, 59, 689, 59), 2, 0x000000},
                                                              {QLine(-4, 58, 689, 58), 1, 0xFFFFFF}}));
}

}  // namespace
