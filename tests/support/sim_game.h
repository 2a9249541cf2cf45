#pragma once
// Fixtures for tests on the headless desktop: a running toolkit, the game's forms, a
// scripted random generator, and a one-character-per-slot notation for the strip.

#include <deque>
#include <initializer_list>
#include <string>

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

// The toolkit on the sim desktop, with nothing loaded.
struct SimDesktop {
  forms::sim::SimWindowSystem sim;
  forms::App app{sim, "Nabelo"};
};

// The game's forms on the sim desktop; start() runs the start-up sequence.
struct SimGame {
  forms::sim::SimWindowSystem sim;
  forms::App app{sim, "Nabelo"};
  frmMenu menu;
  Form1 form{menu};

  void start() { app.Run(form); }
  const forms::sim::SimWindowSystem::Window& window() const { return sim.window(form.hwnd()); }
};

// The strip as one character a slot: '.' face down, 'U' face up, 'T' turning, '_' taken.
inline std::string strip_text(const Form1& form) {
  std::string text;
  for (const float state : form.Card_state) text += state == kFaceDown ? '.' : state == kFaceUp ? 'U' : state == kTurning ? 'T' : '_';
  return text;
}

// Sets every slot's state from a 52-character strip text (see strip_text).
inline void set_strip(Form1& form, const std::string& text) {
  for (int slot = 0; slot < kSlots; ++slot) {
    const char c = text.at(slot);
    form.Card_state[slot] = c == '.' ? kFaceDown : c == 'U' ? kFaceUp : c == 'T' ? kTurning : kTaken;
  }
}

}  // namespace test
