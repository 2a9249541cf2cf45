#pragma once
// A whole game on the headless desktop, from the deal to the offer of another one, with
// the frame of every repaint noted for the floor to replay.

#include <functional>
#include <string>
#include <vector>

#include "dialogs/attach.h"
#include "floor.h"
#include "forms/app.h"
#include "forms/sim/sim_window_system.h"
#include "game/Form1.h"
#include "game/frmMenu.h"

namespace bench {

// The sim desktop, telling each outline handed to a window: one per repaint of the strip.
class Recording final : public forms::WindowSystem {
 public:
  Recording() : WindowSystem(&sim.screen_info) {}
  forms::sim::SimWindowSystem sim;
  std::function<void()> on_shape;

  void set_handlers(Handlers h) override { sim.set_handlers(std::move(h)); }
  forms::WindowId create_window(const forms::WindowSpec& d, forms::BackBuffer* b) override {
    return sim.create_window(d, b);
  }
  void destroy_window(forms::WindowId w) override { sim.destroy_window(w); }
  void set_geometry(forms::WindowId w, const QRect& r) override { sim.set_geometry(w, r); }
  void set_visible(forms::WindowId w, bool v) override { sim.set_visible(w, v); }
  void set_topmost(forms::WindowId w) override { sim.set_topmost(w); }
  void set_shape(forms::WindowId w, std::optional<QRegion> s) override {
    if (on_shape) on_shape();
    sim.set_shape(w, std::move(s));
  }
  void invalidate(forms::WindowId w) override { sim.invalidate(w); }
  void repaint_now(forms::WindowId w) override { sim.repaint_now(w); }
  void process_events() override { sim.process_events(); }
  void sleep_ms(int32_t ms) override { sim.sleep_ms(ms); }
  void run() override { sim.run(); }
  [[noreturn]] void end_process() override { sim.end_process(); }
  forms::MsgBoxResult message_box(const forms::MessageBoxSpec& m) override { return sim.message_box(m); }
  forms::MenuItem* popup_menu(forms::WindowId o, forms::MenuItem& r) override { return sim.popup_menu(o, r); }
  void run_modal(forms::WindowId w) override { sim.run_modal(w); }
  forms::ExecutableInfo executable() const override { return sim.executable(); }
  uint64_t clock_seed() override { return sim.clock_seed(); }
};

// The player turns the two leftmost face-down cards each time; the seed fixes the deal and
// the computer's picks, so every run plays the same game.
class RecordedGame {
 public:
  explicit RecordedGame(const std::string& folder) {
    dialogs::attach_to(form, menu);
    system.sim.executable_info = {folder, "nabelo"};
    system.sim.seed_value = 7;
  }

  // Plays from start-up to the answer Yes after the result; frames (if given) receives the
  // strip of every repaint. Returns the number of repaints.
  int play(std::vector<Strip>* frames = nullptr) {
    int repaints = 0;
    system.on_shape = [&] {
      ++repaints;
      if (frames != nullptr) frames->push_back({form.Card_state, form.Card_value});
    };
    system.sim.answer_message_box(forms::vbOK);
    system.sim.answer_message_box(forms::vbYes);
    app.Run(form);
    while (system.sim.messages().size() < 2) {
      const std::vector<int> down = face_down_slots();
      if (down.size() < 2) break;
      click(down[0]);
      click(down[1]);
    }
    system.on_shape = nullptr;
    return repaints;
  }

 private:
  std::vector<int> face_down_slots() const {
    std::vector<int> down;
    for (int s = 0; s < kSlots; ++s)
      if (form.Card_state[s] == kFaceDown) down.push_back(s);
    return down;
  }
  void click(int slot) {
    const QPoint at =
        system.sim.window(form.hwnd()).geometry.topLeft() + QPoint(9 * slot + 4 * (slot / 4) + 5, 12);
    system.sim.press_at(system.sim.now_ms(), at);
    system.sim.run();
  }

  Recording system;
  forms::App app{system, "Nabelo"};
  frmMenu menu;
  Form1 form{menu};
};

}  // namespace bench
