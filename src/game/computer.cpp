// The computer opponent: random first picks, and a perfect memory of every miss.

#include <algorithm>

#include "forms/numbers.h"
#include "game/Form1.h"
#include "rgn/mod_RGN_UserFunction.h"

using namespace mod_RGN_UserFunction;

namespace {

// Draws that find nothing acceptable this many times in a row mean the game's state is
// broken; the first acceptable slot in order stands in, so a pick never hangs.
constexpr int kMaxDraws = 100000;

}  // namespace

void Form1::Com_turn() {
  for (;;) {
    RGN_Wait(1000);
    if (std::count(Card_state.begin(), Card_state.end(), kFaceDown) < 2) return;  // nothing to pick
    const int first = Com_first_pick();
    Turn_up(static_cast<float>(first));
    const int second = Com_second_pick(first);
    Turn_up(static_cast<float>(second));
    RGN_Wait(1000);
    if (!Check_pair(static_cast<float>(first), static_cast<float>(second))) return;
    Com_pairs = Com_pairs + 1;
    Show_score();
    if (You_pairs + Com_pairs == 26) return;
  }
}

int Form1::Com_first_pick() {
  // The memory plays no part here, even when it holds both cards of a pair.
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    const int slot = random_slot();
    if (Card_state[slot] == kFaceDown) return slot;
  }
  return static_cast<int>(std::find(Card_state.begin(), Card_state.end(), kFaceDown) - Card_state.begin());
}

int Form1::Com_second_pick(int first) {
  const int rank = forms::round_to_int32(Card_value[first]) % 13;
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    int candidate = random_slot();  // drawn in every attempt, even when the memory decides
    // The remembered card of the first card's rank in the highest slot wins.
    for (int i = 0; i < kSlots; ++i) {
      if (i != first && Com_memory[i] != kNothing && forms::round_to_int32(Com_memory[i]) % 13 == rank)
        candidate = i;
    }
    if (Card_state[candidate] == kFaceDown) return candidate;
  }
  for (int i = 0; i < kSlots; ++i)
    if (i != first && Card_state[i] == kFaceDown) return i;
  return first;  // unreachable: Com_turn starts a turn only with two face-down cards
}
