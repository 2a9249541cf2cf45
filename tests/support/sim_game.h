#pragma once
// Fixtures for tests on the headless desktop: a running toolkit, the game's forms, a
// scripted random generator, and a one-character-per-slot notation for the strip.

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialogs/attach.h"
#include "forms/app.h"
#include "forms/sim/sim_window_system.h"
#include "game/Form1.h"
#include "game/frmMenu.h"

namespace test {

// Hands out the given numbers in order; running dry fails the test loudly.
class ScriptedRandom final : public forms::RandomSource {
 public:
  explicit ScriptedRandom(std::deque<double> numbers, int* seeds = nullptr)
      : numbers_(std::move(numbers)), seeds_(seeds) {}
  void seed(uint64_t) override {
    if (seeds_ != nullptr) ++*seeds_;
  }
  double next() override {
    if (numbers_.empty()) throw forms::sim::Unscripted("random numbers ran out");
    const double r = numbers_.front();
    numbers_.pop_front();
    return r;
  }

 private:
  std::deque<double> numbers_;
  int* seeds_;
};

// The strip as one character a slot: '.' face down, 'U' face up, 'T' turning, '_' taken.
inline std::string strip_text(const Form1& form) {
  std::string text;
  for (const float state : form.Card_state)
    text += state == kFaceDown ? '.' : state == kFaceUp ? 'U' : state == kTurning ? 'T' : '_';
  return text;
}

// Sets every slot's state from a 52-character strip text (see strip_text).
inline void set_strip(Form1& form, const std::string& text) {
  for (int slot = 0; slot < kSlots; ++slot) {
    const char c = text.at(slot);
    form.Card_state[slot] = c == '.' ? kFaceDown : c == 'U' ? kFaceUp : c == 'T' ? kTurning : kTaken;
  }
}

// Left edge, in pixels of the window, of slot s's card picture.
inline int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }
// The outline of slot s's card in the window; the anchor lies below the window.
inline QRegion card_outline(int slot) { return QRegion(picture_left(slot) + 1, 7, 9, 13); }
inline const QRegion kAnchor(1, 27, 9, 13);

// The toolkit on the sim desktop, with nothing loaded.
struct SimDesktop {
  forms::sim::SimWindowSystem sim;
  forms::App app{sim, "Nabelo"};
};

// The game's forms on the sim desktop, wired as in the program; start() runs the
// start-up sequence.
struct SimGame {
  SimGame() { dialogs::attach_to(form, menu); }
  forms::sim::SimWindowSystem sim;
  forms::App app{sim, "Nabelo"};
  frmMenu menu;
  Form1 form{menu};

  void start() { app.Run(form); }
  const forms::sim::SimWindowSystem::Window& window() const { return sim.window(form.hwnd()); }

  // The screen point of a slot's card, dy pixels below the window's top (the card row is
  // rows 7 to 19).
  QPoint slot_point(int slot, int dy = 12) const {
    return window().geometry.topLeft() + QPoint(picture_left(slot) + 5, dy);
  }
  // A press on a slot, made at at_ms (default: now); run() plays it out.
  void press_slot(int slot, int64_t at_ms = -1, int16_t button = 1) {
    sim.press_at(at_ms < 0 ? sim.now_ms() : at_ms, slot_point(slot), button);
  }
  void click_slot(int slot) {
    press_slot(slot);
    sim.run();
  }
  // Card values in slot order: slot s holds values[s].
  void deal(const std::vector<int>& values) {
    for (int slot = 0; slot < kSlots; ++slot) form.Card_value[slot] = static_cast<float>(values.at(slot));
  }
  // Every card taken but slots 0 and 13 (two aces in the unshuffled deck), with the
  // given counts: the next pair ends the game.
  void leave_last_pair(int you, int com) {
    set_strip(form, std::string(kSlots, '_'));
    form.Card_state[0] = kFaceDown;
    form.Card_state[13] = kFaceDown;
    form.You_pairs = static_cast<float>(you);
    form.Com_pairs = static_cast<float>(com);
  }
  // The unshuffled deck: slot s holds value s, so s pairs with s + 13.
  void deal_in_order() {
    std::vector<int> values(kSlots);
    for (int s = 0; s < kSlots; ++s) values[s] = s;
    deal(values);
  }
  // The computer's random picks, in order, as the generator numbers that draw them.
  void script_picks(std::initializer_list<int> picks) {
    std::deque<double> numbers;
    for (const int slot : picks) numbers.push_back((slot + 0.5) / kSlots);
    app.set_random_source(std::make_unique<ScriptedRandom>(std::move(numbers)));
  }
};

}  // namespace test
