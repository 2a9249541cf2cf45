#pragma once
// A headless desktop for tests: windows are records, time is a virtual clock, presses
// are scripted at virtual times and hit-tested against the window outlines, and every
// message box, popup menu and modal dialog is answered from a script. Anything shown
// without a scripted answer fails the test loudly.

#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/window_system.h"

namespace forms::sim {

// Thrown where the real program would end its process.
struct ProcessEnded {};

// Thrown when the program shows something the test did not script an answer for.
struct Unscripted : std::logic_error {
  using std::logic_error::logic_error;
};

class SimWindowSystem final : public WindowSystem {
 public:
  struct Window {
    WindowSpec design;
    QRect geometry;
    bool visible = false;
    bool topmost = false;
    std::optional<QRegion> shape;
    const QImage* back_buffer = nullptr;
    BackBuffer* buffer = nullptr;
    QImage on_screen;  // what the last repaint showed
    int repaints = 0;
  };
  struct ShownMessage {
    MessageBoxSpec box;
    int64_t at_ms;
    MsgBoxResult answer;
  };

  SimWindowSystem();

  // --- what the test sets up
  ScreenInfo screen_info;
  ExecutableInfo executable_info{"/tmp", "nabelo"};
  uint64_t seed_value = 1;
  // Runs as each sleep begins: lets a test look at the screen during a pause.
  std::function<void(int32_t ms)> during_sleep;
  // Runs after each delivered input, once its handler has returned.
  std::function<void()> after_event;
  // Runs after each repaint has reached the screen: lets a test follow every frame.
  std::function<void(WindowId)> after_repaint;
  // Answer what the scripts below leave unanswered; each is asked only once its script
  // has run dry.
  std::function<MsgBoxResult(const MessageBoxSpec&)> answer_unscripted_message;
  std::function<std::string(const MenuItem& popup)> choose_unscripted_item;
  std::function<void(WindowId)> during_unscripted_modal;

  // A press at screen pixel p made at virtual time at_ms. As on a real desktop, the
  // outline under p at that moment decides which window gets it (or none); the window
  // handles it at the next processing of events.
  void press_at(int64_t at_ms, QPoint p, int16_t button = 1, int16_t shift = 0);
  // A press at pixel p inside window's rectangle.
  void press_in(WindowId window, int64_t at_ms, QPoint p, int16_t button = 1);
  // A left press at device pixel p of the window, hit-tested against its outline in device
  // pixels; the form is told the point in pixels of the window's geometry, rounded, as a
  // scaling desktop tells it.
  void press_at_device(WindowId window, int64_t at_ms, QPoint p);
  void close_request_at(int64_t at_ms, WindowId window);
  // The desktop becomes `screen` at at_ms (a panel came, the primary screen changed); the
  // program hears of it, and screen() tells it, at the next processing of events or as a
  // pause it falls into ends.
  void change_screen_at(int64_t at_ms, const ScreenInfo& screen);
  // A key pressed in window at at_ms: Return presses its default button.
  void key_at(int64_t at_ms, WindowId window, Key key);
  void answer_message_box(MsgBoxResult answer) { message_answers_.push_back(answer); }
  // The name of the item to choose at the next popup, or "" to dismiss it.
  void choose_menu_item(std::string name) { menu_choices_.push_back(std::move(name)); }
  // What happens once the next modal window is up: the action schedules the inputs
  // that close it (an unclosed modal window fails the test).
  void during_modal(std::function<void(WindowId)> action) { modal_actions_.push_back(std::move(action)); }

  // --- what the test inspects
  int64_t now_ms() const { return now_; }
  const Window& window(WindowId id) const;
  bool exists(WindowId id) const { return windows_.contains(id); }
  const std::vector<ShownMessage>& messages() const { return messages_; }
  // Each popup shown: its items' captions, depth first, a submenu's items after it.
  const std::vector<std::vector<std::string>>& popups() const { return popups_; }
  const std::vector<int32_t>& sleeps() const { return sleeps_; }
  // The on-screen picture of every visible window, each cut to its outline, on the
  // desktop's colour.
  QImage screenshot() const;
  static constexpr QRgb kDesktopColour = 0xFF123456;  // in no picture's palette

  // --- WindowSystem
  void set_handlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  WindowId create_window(const WindowSpec& design, BackBuffer* back_buffer) override;
  void destroy_window(WindowId window) override;
  void set_geometry(WindowId window, const QRect& pixels) override;
  void set_visible(WindowId window, bool visible) override;
  void set_topmost(WindowId window) override;
  void set_shape(WindowId window, std::optional<QRegion> shape) override;
  void invalidate(WindowId window) override;
  void repaint_now(WindowId window) override;
  void process_events() override;
  void sleep_ms(int32_t ms) override;
  void run() override;
  [[noreturn]] void end_process() override;
  MsgBoxResult message_box(const MessageBoxSpec& message) override;
  MenuItem* popup_menu(WindowId owner, MenuItem& root) override;
  void run_modal(WindowId window) override;
  ExecutableInfo executable() const override { return executable_info; }
  uint64_t clock_seed() override { return seed_value; }

 private:
  using Delivery = std::function<void()>;
  struct Input {
    int64_t at_ms;
    uint64_t order;
    std::function<Delivery()> happen;  // decides the target when the input is made
    Delivery deliver;                  // set once it has happened
    bool desktop_change = false;
  };
  Window& get(WindowId id);
  void schedule(int64_t at_ms, std::function<Delivery()> happen, bool desktop_change = false);
  // Inputs made up to now find their targets in the current state of the desktop.
  void happen_due();
  Delivery press_delivery(QPoint screen_point, int16_t button, int16_t shift);
  void flush_invalidated();
  WindowId window_at(QPoint screen_point) const;

  Handlers handlers_;
  std::map<WindowId, Window> windows_;
  std::vector<WindowId> stacking_;  // bottom to top
  std::vector<WindowId> invalidated_;
  std::deque<Input> inputs_;
  std::vector<WindowId> modal_;  // open modal windows; input reaches only the top one
  std::deque<MsgBoxResult> message_answers_;
  std::deque<std::string> menu_choices_;
  std::deque<std::function<void(WindowId)>> modal_actions_;
  std::vector<ShownMessage> messages_;
  std::vector<std::vector<std::string>> popups_;
  std::vector<int32_t> sleeps_;
  int64_t now_ = 0;
  uint64_t order_ = 0;
  WindowId next_id_ = 0x10000;
};

}  // namespace forms::sim
