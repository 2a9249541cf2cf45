#include <gtest/gtest.h>

#include <algorithm>

#include "sim_game.h"

namespace {

// The player misses with slots 0 and 1 (ace and two of spades); then the computer plays
// with the scripted random picks. The unshuffled deck: slot s pairs with s + 13.
class Computer : public ::testing::Test {
 protected:
  void SetUp() override {
    game.start();
    game.deal_in_order();
  }
  // Every slot the computer flipped after the player's miss, in order: a flip is a
  // 200 ms pause with exactly one card edge-on.
  std::vector<int> turned_after_miss(std::initializer_list<int> picks) {
    game.script_picks(picks);
    return flips_after_miss();
  }
  std::vector<int> flips_after_miss() {
    game.click_slot(0);
    std::vector<int> flipped;
    game.sim.during_sleep = [&](int32_t ms) {
      const auto turning = std::count(game.form.Card_state.begin(), game.form.Card_state.end(), kTurning);
      if (ms != 200 || turning != 1) return;
      flipped.push_back(
          static_cast<int>(std::find(game.form.Card_state.begin(), game.form.Card_state.end(), kTurning) -
                           game.form.Card_state.begin()));
    };
    game.click_slot(1);
    game.sim.during_sleep = nullptr;
    flipped.erase(flipped.begin());  // the player's second card
    return flipped;
  }

  test::SimGame game;
};

TEST_F(Computer, WithNothingRememberedBothPicksAreRandomFaceDownCards) {
  // The second draw lands on the face-up first pick and on a taken card before 9 comes up.
  game.form.Card_state[40] = kTaken;
  EXPECT_EQ(turned_after_miss({5, 5, 40, 9}), (std::vector<int>{5, 9}));
  EXPECT_EQ(game.form.Com_memory[5], 5);
  EXPECT_EQ(game.form.Com_memory[9], 9);
  EXPECT_EQ(game.form.Com_pairs, 0);
}

TEST_F(Computer, ARememberedCardOfTheFirstCardsRankIsTakenAndTheComputerPlaysOn) {
  // First pick 13 (an ace): slot 0 is remembered. Then 14 (a two): slot 1. Then a miss.
  EXPECT_EQ(turned_after_miss({13, 30, 14, 30, 20, 21}), (std::vector<int>{13, 0, 14, 1, 20, 21}));
  EXPECT_EQ(game.form.Com_pairs, 2);
  EXPECT_EQ(game.menu.senka.Caption, "You：0組 Com：2組");
  EXPECT_EQ(test::strip_text(game.form).substr(0, 15), "__...........__");
  EXPECT_EQ(game.form.Click_mode, 0) << "the player's next press is a first pick";
}

TEST_F(Computer, OfTwoRememberedCardsTheHigherSlotWins) {
  // The player's miss at 0 and 1, then remembered aces at 26 (by hand) too.
  game.form.Com_memory[26] = 26;
  EXPECT_EQ(turned_after_miss({13, 30, 7, 8}), (std::vector<int>{13, 26, 7, 8}));
  EXPECT_EQ(game.form.Card_state[26], kTaken);
  EXPECT_EQ(game.form.Card_state[0], kFaceDown);
  EXPECT_EQ(game.form.Com_memory[0], 0) << "still remembered";
}

TEST_F(Computer, AFirstPickOnARememberedCardSkipsItsOwnMemory) {
  // First pick 0 is itself remembered; nothing else of rank ace is, so the second is random.
  EXPECT_EQ(turned_after_miss({0, 20}), (std::vector<int>{0, 20}));
  EXPECT_EQ(game.form.Com_memory[0], 0);
  EXPECT_EQ(game.form.Com_memory[20], 20);
}

TEST_F(Computer, TheFirstPickIgnoresAMemoryHoldingAWholePair) {
  game.form.Com_memory[13] = 13;  // both aces remembered: 0 and 13
  EXPECT_EQ(turned_after_miss({5, 6}), (std::vector<int>{5, 6}));
}

TEST_F(Computer, APairsCardsAreNeverChosenThroughTheMemoryAgain) {
  // The computer takes the aces 0 and 13; later an ace at 26 finds no remembered partner.
  EXPECT_EQ(turned_after_miss({13, 30, 26, 40, 26}), (std::vector<int>{13, 0, 26, 40}));
  EXPECT_EQ(game.form.Com_memory[0], 100);
  EXPECT_EQ(game.form.Com_memory[13], 100);
}

TEST_F(Computer, ABrokenMemoryCannotHangTheSecondPick) {
  // A remembered ace that is not face down would win every attempt after the ace at 13.
  game.form.Com_memory[26] = 26;
  game.form.Card_state[26] = kTaken;
  const auto r = [](int slot) { return (slot + 0.5) / kSlots; };
  std::deque<double> numbers{r(13)};
  numbers.insert(numbers.end(), 100000, r(30));  // every attempt fails
  numbers.insert(numbers.end(), {r(7), r(8)});
  game.app.set_random_source(std::make_unique<test::ScriptedRandom>(numbers));
  // The first face-down card other than the first pick stands in: the ace at 0.
  EXPECT_EQ(flips_after_miss(), (std::vector<int>{13, 0, 7, 8}));
  EXPECT_EQ(game.form.Com_pairs, 1);
  EXPECT_EQ(game.form.Card_state[26], kTaken);
  EXPECT_EQ(game.form.Click_mode, 0);
}

}  // namespace
