// Painting the strip: every card as its shapes, and the window cut to them.

#include "forms/numbers.h"
#include "game/Form1.h"
#include "rgn/mod_RGN_UserFunction.h"

using namespace mod_RGN_UserFunction;

void Form1::Draw_strip() {
  for (int slot = 0; slot < kSlots; ++slot) {
    Card_x[slot] = static_cast<float>(Base_x + slot * RGN_ToTwipX(9) + RGN_ToTwipX(4 * (slot / 4)));
    const float state = Card_state[slot];
    if (state == kFaceDown) {
      RGN_Draw(0, *this, Card_x[slot], Card_y);
    } else if (state == kFaceUp) {
      const int32_t v = forms::round_to_int32(Card_value[slot]);
      RGN_Draw(7 + v % 13 + 13 * (v / 26), *this, Card_x[slot], Card_y);  // rank first
      RGN_Draw(3 + v / 13, *this, Card_x[slot], Card_y);                  // then suit
    } else if (state == kTurning) {
      RGN_Draw(1, *this, Card_x[slot], Card_y);
    }
  }
  // The anchor below the window: every frame draws at least once, so a fully taken
  // strip is invisible rather than a bare rectangle.
  RGN_Draw(0, *this, Base_x, Card_y + RGN_ToTwipY(20));
  RGN_Apply(*this);
}
