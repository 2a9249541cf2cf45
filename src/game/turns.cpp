// The player's presses and the two card operations both sides play with.

#include "forms/numbers.h"
#include "game/Form1.h"
#include "rgn/mod_RGN_UserFunction.h"

using namespace mod_RGN_UserFunction;

namespace {
constexpr int16_t kLeftButton = 1;
constexpr int16_t kRightButton = 2;
constexpr float kFirstPick = 0;
constexpr float kSecondPick = 1;
constexpr float kBusy = 100;
}  // namespace

int Form1::hit_test(float x) const {
  const auto w = static_cast<float>(RGN_ToTwipX(9));
  for (int slot = 0; slot < kSlots; ++slot) {
    const float right = Card_x[slot] + w;  // single precision, as the ranges were laid out
    if (Card_x[slot] <= x && right >= x) return slot;
  }
  return -1;
}

void Form1::Form_MouseDown(int16_t Button, int16_t /*Shift*/, float X, float /*Y*/) {
  if (Button == kRightButton && on_right_press) on_right_press();
  if (Button != kLeftButton) return;
  Game_start_f = true;  // every left press, whatever it goes on to do

  // A press that hits no slot, or a slot that is not face down (a press queued on a card
  // that has since vanished), picks nothing.
  const int pick = hit_test(X);
  if (pick < 0) return;
  const bool face_down = Card_state[pick] == kFaceDown;

  if (Click_mode == kFirstPick) {
    if (!face_down) return;
    Click_mode = kBusy;
    First_card = static_cast<float>(pick);
    Turn_up(First_card);
    Click_mode = kSecondPick;
  } else if (Click_mode == kSecondPick) {
    if (!face_down && static_cast<float>(pick) != First_card) return;
    Second_card = static_cast<float>(pick);
    if (Second_card == First_card) return;  // the first card stays up
    Click_mode = kBusy;
    Turn_up(Second_card);
    if (Check_pair(First_card, Second_card)) {
      You_pairs = You_pairs + 1;
      Show_score();
    } else {
      Com_turn();
    }
    if (You_pairs + Com_pairs == 26) Game_over();
    Click_mode = kFirstPick;
  }
}

void Form1::Turn_up(float slot) {
  const std::size_t i = slot_index(slot);
  Card_state[i] = kTurning;
  Draw_strip();
  RGN_Wait(200);
  Card_state[i] = kFaceUp;
  Draw_strip();
}

bool Form1::Check_pair(float a, float b) {
  const std::size_t i = slot_index(a);
  const std::size_t j = slot_index(b);
  RGN_Wait(1000);  // both cards face up
  const bool pair = forms::round_to_int32(Card_value[i]) % 13 == forms::round_to_int32(Card_value[j]) % 13;
  Card_state[i] = kTurning;
  Card_state[j] = kTurning;
  Draw_strip();
  RGN_Wait(200);
  Card_state[i] = pair ? kTaken : kFaceDown;
  Card_state[j] = pair ? kTaken : kFaceDown;
  Draw_strip();
  // Both sides' misses are remembered; a pair is forgotten, whoever took it.
  Com_memory[i] = pair ? kNothing : Card_value[i];
  Com_memory[j] = pair ? kNothing : Card_value[j];
  return pair;
}
