#pragma once
// The game window: the strip of 52 cards, the game state and the record.

#include <array>
#include <cstddef>
#include <cstdint>

#include "forms/form.h"
#include "game/frmMenu.h"

inline constexpr int kSlots = 52;

// Card states
inline constexpr float kFaceDown = 0;
inline constexpr float kFaceUp = 1;
inline constexpr float kTurning = 2;
inline constexpr float kTaken = 3;

// "Nothing remembered" in Com_memory.
inline constexpr float kNothing = 100;

// The array index of a slot held as a number: rounded half to even; throws
// std::out_of_range outside 0..51.
std::size_t slot_index(float slot);

class Form1 : public forms::Form {
 public:
  explicit Form1(frmMenu& menu);

  // A game is under way: set by every left press, cleared by New_deal.
  bool Game_start_f = false;
  int32_t Base_x = 0;  // twips
  int32_t Card_y = 0;  // twips
  std::array<float, kSlots> Card_value{};
  std::array<float, kSlots> Card_state{};
  std::array<float, kSlots> Com_memory{};
  std::array<float, kSlots> Card_x{};  // twips
  float Click_mode = 0;  // 0 first pick, 1 second pick, 100 busy
  float First_card = 0;
  float Second_card = 0;
  float You_pairs = 0;
  float Com_pairs = 0;
  int32_t Win_count = 0;
  int32_t Lose_count = 0;
  int32_t Draw_count = 0;
  int32_t Max_pairs = 0;

  // Resets the game and shuffles; does not repaint.
  void New_deal();
  // The score caption of the menu.
  void Show_score();
  // Repaints the whole strip and cuts the window's outline to the cards drawn.
  void Draw_strip();

 private:
  void Form_Load();

  frmMenu& menu_;
};

// floor(r * 52) for the generator's next r.
int random_slot();
