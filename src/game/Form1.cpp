#include "game/Form1.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "forms/app.h"
#include "forms/numbers.h"
#include "rgn/mod_RGN_UserFunction.h"

using namespace mod_RGN_UserFunction;

std::size_t slot_index(float slot) {
  const int32_t i = forms::round_to_int32(slot);
  if (i < 0 || i >= kSlots) throw std::out_of_range("slot out of range");
  return static_cast<std::size_t>(i);
}

int random_slot() {
  const int slot = static_cast<int>(std::floor(forms::App::current().Rnd() * kSlots));
  return std::clamp(slot, 0, kSlots - 1);
}

Form1::Form1(frmMenu& menu)
    : forms::Form("Form1", {.caption = "Form1",
                            .border = forms::Border::None,
                            .show_in_taskbar = false,
                            .width = 4680,
                            .height = 3195}),
      menu_(menu) {
  OnLoad = [this] { Form_Load(); };
  OnMouseDown = [this](int16_t Button, int16_t Shift, float X, float Y) {
    Form_MouseDown(Button, Shift, X, Y);
  };
  OnDesktopChange = [this] { Desktop_change(); };
}

void Form1::Form_Load() {
  forms::App::current().Randomize();  // the only seeding in the life of the process
  Base_x = 0;
  Card_y = RGN_ToTwipY(6);
  New_deal();
  RGN_Init(*this, 1, RGN_ToTwipX(10) * kSlots, RGN_ToTwipY(20));
  Place_strip();
  Load_record();
  Show_record();
  Draw_strip();
}

void Form1::Place_strip() {
  SetLeft(RGN_ToTwipX(100));
  SetTop(RGN_FullHeight() - RGN_ToTwipY(20));
}

void Form1::Desktop_change() {
  // Twips stand for other pixels once the density changes: what start-up worked out in
  // them is worked out anew by the same rule, or presses would drift from the cards.
  const int32_t card_y = RGN_ToTwipY(6);
  const int32_t width = RGN_ToTwipX(10) * kSlots;
  const int32_t height = RGN_ToTwipY(20);
  // A new scale of the desktop alone changes no twips, but every device pixel of the strip.
  const bool rescaled = card_y != Card_y || width != Width() || height != Height() ||
                        Card_x[1] != static_cast<float>(Base_x + RGN_ToTwipX(9)) ||
                        density() != forms::App::current().system().device_pixel_ratio();
  if (rescaled) {
    Base_x = 0;
    Card_y = card_y;
    SetWidth(width);
    SetHeight(height);
  }
  Place_strip();
  if (rescaled) Draw_strip();
}

void Form1::New_deal() {
  Game_start_f = false;
  You_pairs = 0;
  Com_pairs = 0;
  Show_score();
  for (int slot = 0; slot < kSlots; ++slot) {
    Card_value[slot] = static_cast<float>(slot);
    Card_state[slot] = kFaceDown;
    Com_memory[slot] = kNothing;
  }
  // Exactly 101 exchanges of two independently drawn slots; a = b leaves the deck.
  for (int exchange = 0; exchange <= 100; ++exchange) {
    const int a = random_slot();
    const int b = random_slot();
    std::swap(Card_value[a], Card_value[b]);
  }
}

void Form1::Show_score() {
  menu_.use();
  menu_.senka.Caption =
      "You：" + forms::number_text(You_pairs) + "組 Com：" + forms::number_text(Com_pairs) + "組";
}
