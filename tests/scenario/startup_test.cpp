/*
 * Starts a simulated game and checks the state it leaves: the window's place on the screen, the
 * forms loaded and the dealt cards. Screen settings and random sources are put in before the step
 * that reads them, while a later screen change is queued as an event and takes effect once
 * DoEvents delivers it. Form positions are in twips and window geometry is in pixels, 15 twips to
 * a pixel unless a test changes the density. The deal tests replace or seed the random source,
 * call New_deal and compare the cards with a known deck.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "sim_game.h"

namespace {

TEST(StartUp, LeavesAFreshGameOnAStripAtTheBottomOfTheWorkArea) {
  test::SimGame game;
  game.start();
  const Form1& f = game.form;
  EXPECT_EQ(test::strip_text(f), std::string(52, '.'));
  // 100 marks a slot with nothing remembered. It cannot be mistaken for a card, whose values run
  // from 0 to 51.
  EXPECT_TRUE(std::all_of(f.Com_memory.begin(), f.Com_memory.end(), [](float m) { return m == 100; }));
  EXPECT_EQ(f.You_pairs, 0);
  EXPECT_EQ(f.Com_pairs, 0);
  EXPECT_FALSE(f.Game_start_f);
  EXPECT_EQ(f.Click_mode, 0);
  EXPECT_EQ(f.Base_x, 0);
  EXPECT_EQ(f.Card_y, 90);
  EXPECT_EQ(game.menu.senka.Caption, "You：0組 Com：0組");

  EXPECT_EQ(f.Left(), 1500);
  EXPECT_EQ(f.Width(), 7800);
  EXPECT_EQ(f.Height(), 300);
  // The strip's lower edge meets the screen's: 11520 - 300 = 11220 twips, which is pixel row 748
  // below.
  EXPECT_EQ(f.Top(), 768 * 15 - 300);
  EXPECT_EQ(game.window().geometry, QRect(100, 748, 520, 20));
  EXPECT_TRUE(game.window().visible);
  EXPECT_EQ(game.window().design.title, "Form1");
  EXPECT_EQ(game.window().design.border, forms::Border::None);
  EXPECT_FALSE(game.window().design.in_taskbar);
}

TEST(StartUp, StripSitsOnAWorkAreaThatEndsAboveATaskbar) {
  test::SimGame game;
  game.sim.screen_info.work_area = QRect(0, 0, 1024, 728);
  game.start();
  // The top follows the work area and not the full screen: 728 - 20 = 708.
  EXPECT_EQ(game.window().geometry, QRect(100, 708, 520, 20));
}

// Another monitor may lie left of or above the primary one: the strip keeps to the primary.
TEST(StartUp, StripSitsOnThePrimaryScreenWhereverItLiesOnTheDesktop) {
  test::SimGame game;
  game.sim.screen_info.geometry = QRect(1280, 200, 1024, 768);
  game.sim.screen_info.work_area = QRect(1280, 200, 1024, 740);
  game.start();
  // The primary screen's corner is added to the usual place: 1280 + 100 = 1380 across, and 200 +
  // 740 - 20 = 920 down.
  EXPECT_EQ(game.window().geometry, QRect(1380, 920, 520, 20));
  EXPECT_EQ(game.form.Left(), 1500) << "window coordinates count from the primary screen's corner";
  EXPECT_EQ(game.form.Top(), (740 - 20) * 15);
}

// The changes are applied in turn to one running game, so each row starts from the screen the row
// before it left. With the panel on top, the work area still ends at 32 + 736 = 768 and the strip
// returns to 748.
TEST(StartUp, StripFollowsEachChangeOfTheDesktopWhileTheGameGoesOn) {
  struct Change {
    const char* name;
    QRect screen;
    QRect work_area;
    QRect strip;
  } const changes[] = {
      {"a panel comes at the bottom", {0, 0, 1024, 768}, {0, 0, 1024, 728}, {100, 708, 520, 20}},
      {"the panel moves to the top", {0, 0, 1024, 768}, {0, 32, 1024, 736}, {100, 748, 520, 20}},
      {"a larger screen", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, {100, 1004, 520, 20}},
      {"a monitor right of the first becomes the primary",
       {1280, 200, 1024, 768},
       {1280, 200, 1024, 740},
       {1380, 920, 520, 20}},
  };
  test::SimGame game;
  game.start();
  game.click_slot(0);  // a game under way: the first pick is up
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    forms::ScreenInfo screen = game.sim.screen_info;
    screen.geometry = c.screen;
    screen.work_area = c.work_area;
    // Queued for the present moment; the window moves when DoEvents below handles the event.
    game.sim.change_screen_at(game.sim.now_ms(), screen);
    game.app.DoEvents();
    EXPECT_EQ(game.window().geometry, c.strip);
  }
  EXPECT_EQ(test::strip_text(game.form), "U" + std::string(51, '.'));
  EXPECT_EQ(game.form.Click_mode, 1);
  EXPECT_TRUE(game.window().visible);
}

// A density change mid-game: the strip is laid out by the start-up rule again, in the same
// pixels, and presses still hit the cards they aim at.
TEST(StartUp, AfterTheDensityChangesMidGamePressesStillHitTheirCards) {
  // Whole twips per pixel (144, 120, 72 and 96 dots per inch) keep every pixel figure.
  for (const double twips_per_pixel : {10.0, 12.0, 20.0, 15.0}) {
    SCOPED_TRACE(twips_per_pixel);
    // A throwaway game supplies the default screen, so only the density differs from it.
    forms::ScreenInfo screen = test::SimGame().sim.screen_info;
    screen.twips_per_pixel_x = screen.twips_per_pixel_y = twips_per_pixel;
    // A start at the new density, with the same card up, to compare with.
    struct Layout {
      QRect geometry;
      std::optional<QRegion> shape;
      int32_t card_y;
      std::array<float, kSlots> card_x;
    } started_so;
    {
      test::SimGame fresh;
      fresh.sim.screen_info = screen;
      fresh.start();
      fresh.deal_in_order();
      fresh.click_slot(2);
      // Copies the values out, since the fresh game is destroyed at the end of this block.
      started_so = {fresh.window().geometry, fresh.window().shape, fresh.form.Card_y, fresh.form.Card_x};
    }
    test::SimGame game;
    game.start();
    game.deal_in_order();
    game.click_slot(2);  // the first pick is up
    game.sim.change_screen_at(game.sim.now_ms(), screen);
    game.app.DoEvents();
    EXPECT_EQ(game.window().geometry, started_so.geometry);
    EXPECT_EQ(game.window().shape, started_so.shape);
    EXPECT_EQ(game.form.Card_y, started_so.card_y);
    EXPECT_EQ(game.form.Card_x, started_so.card_x);
    EXPECT_EQ(game.window().geometry, QRect(100, 748, 520, 20));
    // In the unshuffled deck s pairs with s + 13: each press must take its pair (a card
    // missed would start the computer's turn, whose random picks are not scripted).
    game.script_picks({});
    // Slot 15 completes the pair with slot 2, picked before the change. Slots 51 and 38 then form
    // a second pair, pressed in the opposite order.
    game.click_slot(15);
    game.click_slot(51);
    game.click_slot(38);
    std::string taken(kSlots, '.');
    for (const int slot : {2, 15, 38, 51}) taken[slot] = '_';
    EXPECT_EQ(test::strip_text(game.form), taken);
    EXPECT_EQ(game.form.You_pairs, 2.0f);
  }
}

TEST(StartUp, TheMenuFormComesIntoBeingHiddenWithTheDeal) {
  test::SimGame game;
  EXPECT_FALSE(game.menu.loaded());
  game.start();
  ASSERT_TRUE(game.menu.loaded());
  EXPECT_FALSE(game.sim.window(game.menu.hwnd()).visible);
  // The form collection in the order the forms came into being.
  std::vector<std::string> names;
  for (const forms::Form* form : game.app.Forms()) names.push_back(form->Name());
  // The order matters: the main form comes first, then the menu, then the picture form.
  EXPECT_EQ(names, (std::vector<std::string>{"Form1", "frmMenu", "frm_RGN_Picture"}));
}

TEST(StartUp, SeedsTheGeneratorOnceAndEveryDealDrawsFromIt) {
  test::SimGame game;
  int seeds = 0;
  // Enough for four deals of 101 exchanges, two numbers each: 4 * 202 = 808. The source goes in
  // before the start so that its seeding is counted; the start uses the first 202 and the three
  // calls below use the rest.
  game.app.set_random_source(
      std::make_unique<test::ScriptedRandom>(std::deque<double>(4 * 202, 0.5), &seeds));
  game.start();
  EXPECT_EQ(seeds, 1);
  game.form.New_deal();
  game.form.New_deal();
  game.form.New_deal();
  EXPECT_EQ(seeds, 1);
  EXPECT_THROW(game.form.New_deal(), forms::sim::Unscripted) << "each deal takes exactly 202 numbers";
}

TEST(Deal, EveryDealIsAPermutationOfTheDeck) {
  test::SimGame game;
  // A fixed seed gives the same fifty deals on every run, so a failure can be repeated.
  game.sim.seed_value = 20261220;
  game.start();
  for (int deal = 0; deal < 50; ++deal) {
    game.form.New_deal();
    std::vector<float> values(game.form.Card_value.begin(), game.form.Card_value.end());
    // Once sorted, a complete deck reads 0 to 51; a lost or doubled card would break that
    // sequence.
    std::sort(values.begin(), values.end());
    std::vector<float> deck(52);
    std::iota(deck.begin(), deck.end(), 0.0f);
    ASSERT_EQ(values, deck) << "deal " << deal;
  }
}

TEST(Deal, MakesExactlyTheScriptedExchangesWithEqualSlotsAllowed) {
  test::SimGame game;
  game.start();
  // r = slot / 52 plus a little picks that slot; the largest r below 1 picks 51.
  const auto r = [](int slot) { return slot / 52.0 + 0.001; };
  // Read in pairs, these exchange slots 0 and 51, 7 with itself, then 51 and 3.
  std::deque<double> numbers = {r(0), r(51), r(7), r(7), 0.9999999999999999, r(3)};
  while (numbers.size() < 200) numbers.push_back(r(10));  // 10 with 10: no change
  numbers.insert(numbers.end(), {r(20), r(30)});          // the 101st exchange
  // Put in after the start, so that the opening deal does not use up the scripted numbers.
  game.app.set_random_source(std::make_unique<test::ScriptedRandom>(numbers));
  game.form.Game_start_f = true;
  game.form.Click_mode = 100;
  game.form.First_card = 5;
  game.form.New_deal();

  std::vector<float> expected(52);
  // The deal puts the deck back in order before exchanging, so the shuffle left by the start does
  // not show in the result.
  std::iota(expected.begin(), expected.end(), 0.0f);
  std::swap(expected[0], expected[51]);
  // The order counts: slot 51 already holds card 0 from the first exchange, so card 0 ends in slot
  // 3 and card 3 in slot 51.
  std::swap(expected[51], expected[3]);
  std::swap(expected[20], expected[30]);
  EXPECT_EQ(std::vector<float>(game.form.Card_value.begin(), game.form.Card_value.end()), expected);
  EXPECT_FALSE(game.form.Game_start_f);
  EXPECT_EQ(game.form.Click_mode, 100) << "the deal leaves the input phase alone";
  EXPECT_EQ(game.form.First_card, 5);
}

TEST(Deal, ResetsCountsStatesAndMemory) {
  test::SimGame game;
  game.start();
  game.form.You_pairs = 14;
  game.form.Com_pairs = 12;
  game.form.Show_score();
  // Shows that the caption really held other counts, so the zeros after the deal come from the
  // deal.
  EXPECT_EQ(game.menu.senka.Caption, "You：14組 Com：12組");
  // Half the slots taken and half face up, so both states have to be turned back to face down.
  test::set_strip(game.form, std::string(26, '_') + std::string(26, 'U'));
  game.form.Com_memory.fill(3);
  game.form.New_deal();
  EXPECT_EQ(game.menu.senka.Caption, "You：0組 Com：0組");
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.'));
  EXPECT_TRUE(std::all_of(game.form.Com_memory.begin(), game.form.Com_memory.end(),
                          [](float m) { return m == 100; }));
}

}  // namespace
