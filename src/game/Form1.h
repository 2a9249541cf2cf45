#pragma once
// The game window: the strip of 52 cards, the game state and the record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "forms/form.h"
#include "game/frmMenu.h"

inline constexpr int kSlots = 52;

// Card states
inline constexpr float kFaceDown = 0;
inline constexpr float kFaceUp = 1;
inline constexpr float kTurning = 2;
inline constexpr float kTaken = 3;

// The record's place in the profile file.
inline constexpr const char* kRecordSection = "DATA";
inline constexpr const char* kLossesKey = "MAKE";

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
  float Click_mode = 0;                // 0 first pick, 1 second pick, 100 busy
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
  // Flips one card face up, edge-on for 200 ms first.
  void Turn_up(float slot);
  // Shows both cards for a second, then takes a pair or turns a miss back and lets
  // the computer remember it. True for a pair.
  bool Check_pair(float a, float b);
  // The computer's turns, until it misses or the last pair is gone.
  void Com_turn();
  // The record captions of the menu.
  void Show_record();
  // The stored record was there but could not be read at start-up: nothing is written over
  // it while the program runs.
  bool record_unreadable() const { return record_unreadable_; }

  // The right-button branch of the press handler, attached by the menu commands.
  std::function<void()> on_right_press;

  // The slot whose hit range holds x (twips), the first of two that share a column;
  // -1 for none.
  int hit_test(float x) const;

 private:
  void Form_Load();
  // 100 pixels from the screen's left edge, the bottom on the bottom of the full-screen
  // client area: at start-up and whenever the desktop changes.
  void Place_strip();
  // The desktop changed: placed again, and laid out and repainted anew when its pixel
  // density changed.
  void Desktop_change();
  void Form_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
  void Load_record();
  // The menu's last line after a game's writes: shown with the words for error, the game's
  // first failure, or hidden when error is 0 (every key stored).
  void Show_record_fault(int error);
  void Game_over();
  int Com_first_pick();
  int Com_second_pick(int first);

  frmMenu& menu_;
  bool record_unreadable_ = false;
};

// floor(r * 52) for the generator's next r.
int random_slot();
