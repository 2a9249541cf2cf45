#include <gtest/gtest.h>

#include "sim_game.h"

namespace {

using test::strip_text;

// A started game with the unshuffled deck: slot s pairs with slot s + 13.
class Turns : public ::testing::Test {
 protected:
  void SetUp() override {
    game.start();
    game.deal_in_order();
  }
  std::vector<int32_t> sleeps_since(size_t from) const {
    const auto& all = game.sim.sleeps();
    return {all.begin() + static_cast<long>(from), all.end()};
  }

  test::SimGame game;
};

TEST_F(Turns, APairOfThePlayerScoresAndThePlayerPlaysAgain) {
  game.click_slot(0);
  EXPECT_EQ(game.form.Click_mode, 1);
  EXPECT_EQ(strip_text(game.form)[0], 'U');
  game.click_slot(13);  // two aces
  EXPECT_EQ(strip_text(game.form).substr(0, 14), "_............_");
  EXPECT_EQ(game.form.You_pairs, 1);
  EXPECT_EQ(game.menu.senka.Caption, "You：1組 Com：0組");
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_EQ(game.form.Com_memory[0], 100);
  EXPECT_EQ(game.form.Com_memory[13], 100);
  EXPECT_FALSE(game.window().shape->contains(game.slot_point(0) - game.window().geometry.topLeft()));
}

TEST_F(Turns, AMissIsRememberedAndHandsTheTurnToTheComputer) {
  game.script_picks({5, 6});  // the computer misses too: 5 and 6 differ in rank
  game.click_slot(0);
  game.click_slot(1);
  EXPECT_EQ(strip_text(game.form), std::string(52, '.'));
  EXPECT_EQ(game.form.Com_memory[0], 0);
  EXPECT_EQ(game.form.Com_memory[1], 1);
  EXPECT_EQ(game.form.Com_memory[5], 5) << "the computer's own miss is remembered too";
  EXPECT_EQ(game.form.Com_memory[6], 6);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_EQ(game.form.Second_card, 1);
}

TEST_F(Turns, PressingTheFirstCardAgainKeepsItUpAndWaitsForTheSecond) {
  game.click_slot(4);
  game.click_slot(4);
  EXPECT_EQ(game.form.Click_mode, 1);
  EXPECT_EQ(game.form.Second_card, 4) << "the pick is taken, then found to be the first";
  EXPECT_EQ(strip_text(game.form)[4], 'U');
  game.click_slot(17);  // the partner of slot 4
  EXPECT_EQ(game.form.You_pairs, 1);
}

TEST_F(Turns, TheColumnWhereTwoNeighboursMeetPicksTheLeftOne) {
  // Slot 0's range ends at column 9, where slot 1's begins; the outline there is slot 0's.
  const float shared = 9 * 15;
  EXPECT_EQ(game.form.hit_test(shared), 0);
  EXPECT_EQ(game.form.hit_test(shared + 1), 1);
  EXPECT_EQ(game.form.hit_test(0), 0);
  EXPECT_EQ(game.form.hit_test(-1), -1);
  EXPECT_EQ(game.form.hit_test(game.form.Card_x[3] + 136), -1) << "the gap after a group";
  game.sim.press_at(0, game.window().geometry.topLeft() + QPoint(9, 12));
  game.sim.run();
  EXPECT_EQ(game.form.First_card, 0);
}

TEST_F(Turns, APressThatPicksNothingStillMarksTheGameAsUnderWay) {
  ASSERT_FALSE(game.form.Game_start_f);
  game.form.OnMouseDown(1, 0, 9999 * 15, 0);  // beyond every slot
  EXPECT_TRUE(game.form.Game_start_f);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_EQ(strip_text(game.form), std::string(52, '.'));
}

TEST_F(Turns, APressOnATakenSlotPicksNothing) {
  game.click_slot(0);
  game.click_slot(13);
  // A press queued on a vanishing card reaches the handler once the phase is back at 0.
  game.form.OnMouseDown(1, 0, game.form.Card_x[0] + 60, 200);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_EQ(strip_text(game.form)[0], '_');
  game.click_slot(2);
  game.form.OnMouseDown(1, 0, game.form.Card_x[13] + 60, 200);  // in phase 1
  EXPECT_EQ(game.form.Click_mode, 1);
  EXPECT_EQ(strip_text(game.form)[13], '_');
}

TEST_F(Turns, LeftPressesDuringEveryPauseChangeNothingButTheGameFlag) {
  game.script_picks({7, 8});
  // The player's second flip, the pair check and the computer's whole turn span 5000 ms.
  game.press_slot(0, 0);
  game.sim.press_at(1, game.slot_point(1));
  game.sim.run();
  const std::string after_first = strip_text(game.form);
  EXPECT_EQ(after_first[1], '.') << "the press during the first flip was swallowed";
  EXPECT_EQ(game.form.First_card, 0);
  game.form.Game_start_f = false;

  const int64_t t0 = game.sim.now_ms();
  game.press_slot(1, t0);
  for (int64_t t = t0 + 100; t <= t0 + 5000; t += 100)
    game.sim.press_at(t, game.slot_point(20 + (t / 100) % 20));
  game.sim.run();
  EXPECT_TRUE(game.form.Game_start_f);
  EXPECT_EQ(strip_text(game.form), std::string(52, '.'));
  EXPECT_EQ(game.form.Click_mode, 0);
  for (int slot = 20; slot < 40; ++slot) EXPECT_EQ(game.form.Com_memory[slot], 100) << slot;
}

TEST_F(Turns, APlayersTurnAndAComputersTurnTakeTheirPauses) {
  game.script_picks({7, 8});
  size_t mark = game.sim.sleeps().size();
  game.click_slot(0);
  EXPECT_EQ(sleeps_since(mark), (std::vector<int32_t>{200}));
  mark = game.sim.sleeps().size();
  const int64_t t0 = game.sim.now_ms();
  game.click_slot(1);
  EXPECT_EQ(sleeps_since(mark), (std::vector<int32_t>{200, 1000, 200, 1000, 200, 200, 1000, 1000, 200}));
  EXPECT_EQ(game.sim.now_ms() - t0, 5000);
  // Every pause lets events through first: a repaint reached the screen before each sleep.
  EXPECT_GE(game.window().repaints, 10);
}

TEST_F(Turns, EveryPauseShowsTheLatestRepaintOnTheScreen) {
  // What the screen shows at the start of each sleep, as strip text of the drawn outline.
  std::vector<std::string> seen;
  game.sim.during_sleep = [&](int32_t) {
    const QImage shot = game.sim.screenshot();
    const QRect strip = game.window().geometry;
    std::string text;
    for (int slot = 0; slot < 2; ++slot) {
      const QPoint left = strip.topLeft() + QPoint(9 * slot + 2, 12);  // beside the bar
      const QPoint middle = strip.topLeft() + QPoint(9 * slot + 5, 12);
      const bool side = shot.pixel(left) != forms::sim::SimWindowSystem::kDesktopColour;
      const bool bar = shot.pixel(middle) != forms::sim::SimWindowSystem::kDesktopColour;
      text += !bar ? '_' : side ? 'C' : 'T';  // C: a whole card shows
    }
    seen.push_back(text);
  };
  game.script_picks({7, 8});
  game.click_slot(0);
  game.click_slot(1);
  // First flip, second flip, both up, edge-on before turning back, then the computer.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ((std::vector<std::string>(seen.begin(), seen.begin() + 4)),
            (std::vector<std::string>{"TC", "CT", "CC", "TT"}));
}

// ---------------------------------------------------------------- events in a pause

// The two pauses of the player's turn: the flip of the first pick (the press at 0 turns slot
// 0 up, its pause is 0 to 200), and the pair check of the second (slot 1 pressed at 1000 turns
// up; both show face up from 1200 to 2200).
struct Pause {
  const char* name;
  int64_t in;   // a moment inside it
  int64_t end;  // when it ends
};
constexpr Pause kPauses[] = {{"the first flip", 100, 200}, {"the pair check", 1700, 2200}};

// Plays the player's turn of kPauses, which ends at 6000; the computer misses with 7 and 8
// after it.
void play_the_turn(test::SimGame& game) {
  game.script_picks({7, 8});
  game.press_slot(0, 0);
  game.sim.press_in(game.form.hwnd(), 1000, QPoint(test::picture_left(1) + 5, 12));  // wherever the strip is
}

TEST_F(Turns, ARightPressInAPauseOpensTheMenuAsThePauseEndsWithinTheTurn) {
  for (const Pause& pause : kPauses) {
    SCOPED_TRACE(pause.name);
    test::SimGame g;
    g.start();
    g.deal_in_order();
    struct Seen {
      int64_t at;
      std::string strip;
      float phase;
    };
    std::vector<Seen> seen;
    g.sim.choose_unscripted_item = [&](const forms::MenuItem&) {
      seen.push_back({g.sim.now_ms(), strip_text(g.form).substr(0, 2), g.form.Click_mode});
      return std::string();
    };
    play_the_turn(g);
    g.sim.press_at(pause.in, g.slot_point(30), 2);
    g.sim.run();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at, pause.end) << "it waits out the pause, and no more";
    // The next frame of the turn is drawn; the menu opens in the processing of events after it.
    EXPECT_EQ(seen[0].strip, pause.end == 200 ? "U." : "TT");
    EXPECT_EQ(seen[0].phase, 100) << "inside the turn";
    EXPECT_EQ(strip_text(g.form), std::string(52, '.')) << "the turn went on to its end";
    EXPECT_EQ(g.form.Click_mode, 0);
  }
}

TEST_F(Turns, ALeftPressInAPauseOnlyMarksTheGameAsUnderWay) {
  for (const Pause& pause : kPauses) {
    SCOPED_TRACE(pause.name);
    test::SimGame g;
    g.start();
    g.deal_in_order();
    bool flag_seen = false;
    g.sim.after_event = [&] { flag_seen |= g.form.Game_start_f && g.sim.now_ms() == pause.end; };
    play_the_turn(g);
    g.sim.press_at(pause.in, g.slot_point(30));
    g.sim.run();
    EXPECT_TRUE(flag_seen) << "the press was handled as its pause ended";
    EXPECT_EQ(strip_text(g.form), std::string(52, '.'));
    EXPECT_EQ(g.form.Com_memory[30], 100);
    EXPECT_EQ(g.form.First_card, 0);
    EXPECT_EQ(g.form.Second_card, 1);
  }
}

// A panel comes, or the density doubles, in a pause: the frame after the pause is already
// drawn in the new place and at the new density; none shows the old row or mixes the two.
TEST_F(Turns, ADesktopChangeInAPauseMovesTheStripBeforeItsNextFrame) {
  forms::ScreenInfo panel = test::SimGame().sim.screen_info;
  panel.work_area = QRect(0, 0, 1024, 728);
  forms::ScreenInfo dense = panel;
  dense.twips_per_pixel_x = dense.twips_per_pixel_y = 7.5;
  struct Change {
    const char* name;
    forms::ScreenInfo screen;
  } const changes[] = {{"a panel", panel}, {"a panel and twice the density", dense}};
  for (const Pause& pause : kPauses)
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(pause.name) + ", " + change.name);
      test::SimGame g;
      g.start();
      g.deal_in_order();
      struct Frame {
        int64_t at;
        QRect geometry;
        QRect outline;
      };
      std::vector<Frame> frames;
      g.sim.after_repaint = [&](forms::WindowId window) {
        if (window != g.form.hwnd()) return;
        const auto& w = g.window();
        frames.push_back({g.sim.now_ms(), w.geometry,
                          w.shape ? (*w.shape & QRect(0, 0, 1040, 20)).boundingRect() : QRect()});
      };
      play_the_turn(g);
      g.sim.change_screen_at(pause.in, change.screen);
      g.sim.run();
      size_t after = 0;
      for (const Frame& f : frames) {
        if (f.at < pause.end) continue;
        ++after;
        SCOPED_TRACE(f.at);
        EXPECT_EQ(f.geometry, QRect(100, 708, 520, 20));
        EXPECT_TRUE(QRect(0, 0, 520, 20).contains(f.outline)) << "cards drawn off the strip";
      }
      EXPECT_GE(after, 2u);
      EXPECT_EQ(g.sim.now_ms(), 6000) << "the turn kept its pauses";
    }
}

}  // namespace
