/*
 * Plays a desktop from a queue of scripted inputs sorted by virtual time. An input passes through
 * two steps: once the clock reaches its time, happen_due fixes what it hits in the windows as they
 * then stand, and process_events or the end of a sleep later runs the delivery that came of it.
 * The clock moves only in sleep_ms, run and run_modal, so a test never waits. Handlers may
 * re-enter process_events or sleep_ms, so an input leaves the queue before its delivery runs.
 */
#include "forms/sim/sim_window_system.h"

#include "forms/back_buffer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "forms/menu.h"

namespace forms::sim {
namespace {

// Depth first, an item before its own submenu; among equal names the first met wins, and root's
// own name is not compared.
MenuItem* find_item(MenuItem& root, const std::string& name) {
  for (MenuItem* item : root.items) {
    if (item->Name == name) return item;
    if (MenuItem* inner = find_item(*item, name)) return inner;
  }
  return nullptr;
}

void collect_captions(const MenuItem& root, std::vector<std::string>& out) {
  for (const MenuItem* item : root.items) {
    // Skipping a hidden item skips its whole submenu with it.
    if (!item->Visible) continue;
    out.push_back(item->Caption);
    collect_captions(*item, out);
  }
}

}  // namespace

// The base is handed the address of screen_info before that member is built, and merely stores it.
// Later assignments to screen_info therefore show through screen() at once.
SimWindowSystem::SimWindowSystem()
    : WindowSystem(&screen_info),
      screen_info{.geometry = QRect(0, 0, 1024, 768),
                  .work_area = QRect(0, 0, 1024, 768),
                  .caption_height = 19,
                  .twips_per_pixel_x = 15.0,
                  .twips_per_pixel_y = 15.0} {}

const SimWindowSystem::Window& SimWindowSystem::window(WindowId id) const {
  const auto it = windows_.find(id);
  if (it == windows_.end()) throw std::out_of_range("no such window");
  return it->second;
}

SimWindowSystem::Window& SimWindowSystem::get(WindowId id) {
  const auto it = windows_.find(id);
  if (it == windows_.end()) throw std::out_of_range("no such window");
  return it->second;
}

void SimWindowSystem::schedule(int64_t at_ms, std::function<Delivery()> happen, bool desktop_change) {
  Input input{at_ms, order_++, std::move(happen), nullptr, desktop_change};
  // Equal times fall back on the order of scheduling: two inputs at 50 ms with orders 3 and 4 are
  // delivered 3 first.
  const auto pos =
      std::upper_bound(inputs_.begin(), inputs_.end(), input, [](const Input& a, const Input& b) {
        return a.at_ms != b.at_ms ? a.at_ms < b.at_ms : a.order < b.order;
      });
  inputs_.insert(pos, std::move(input));
}

void SimWindowSystem::happen_due() {
  for (Input& input : inputs_) {
    if (input.at_ms > now_) break;
    // A filled deliver marks an input that has happened already, so a later pass does not aim it
    // again at windows that have moved since.
    if (!input.deliver) input.deliver = input.happen();
  }
}

void SimWindowSystem::press_at(int64_t at_ms, QPoint p, int16_t button, int16_t shift) {
  schedule(at_ms, [this, p, button, shift] { return press_delivery(p, button, shift); });
}

void SimWindowSystem::press_in(WindowId window, int64_t at_ms, QPoint p, int16_t button) {
  schedule(at_ms, [this, window, p, button]() -> Delivery {
    // A delivery that does nothing, not an empty function: happen_due would take an empty one for
    // an input still to happen, and calling it would throw.
    if (!exists(window)) return [] {};
    // The window's position is read as the press happens: with its corner at (100, 50), p (5, 5)
    // becomes screen point (105, 55). The usual hit test follows, so a window lying above can
    // still take the press.
    return press_delivery(get(window).geometry.topLeft() + p, button, 0);
  });
}

void SimWindowSystem::press_at_device(WindowId window, int64_t at_ms, QPoint p) {
  schedule(at_ms, [this, window, p]() -> Delivery {
    if (!exists(window) || !get(window).visible) return [] {};
    const std::optional<QRegion>& shape = get(window).shape;
    if (shape && !shape->contains(p)) return [] {};
    return [this, window, p] {
      // Rounds to the nearest pixel: at a ratio of 1.25, device pixel 7 gives 5.6 and is told as
      // 6.
      if (exists(window) && handlers_.press)
        handlers_.press({window, 1, 0, std::floor(p.x() / screen_info.device_pixel_ratio + 0.5),
                         std::floor(p.y() / screen_info.device_pixel_ratio + 0.5)});
    };
  });
}

void SimWindowSystem::close_request_at(int64_t at_ms, WindowId window) {
  schedule(at_ms, [this, window]() -> Delivery {
    return [this, window] {
      // Checked at delivery, as the window may have been destroyed after the request was made.
      if (exists(window) && handlers_.close) handlers_.close({window});
    };
  });
}

void SimWindowSystem::change_screen_at(int64_t at_ms, const ScreenInfo& screen) {
  schedule(
      at_ms,
      [this, screen]() -> Delivery {
        return [this, screen] {
          // Replaced on delivery rather than when the change happens, so screen() keeps its old
          // values throughout a pause.
          screen_info = screen;
          if (handlers_.desktop_changed) handlers_.desktop_changed();
        };
      },
      true);
}

void SimWindowSystem::key_at(int64_t at_ms, WindowId window, Key key) {
  schedule(at_ms, [this, window, key]() -> Delivery {
    return [this, window, key] {
      if (!exists(window) || key != Key::Return) return;  // Esc has no cancel button to press
      for (const ControlSpec& control : get(window).design.controls)
        if (control.kind == ControlSpec::Kind::Button && control.is_default && control.on_click) {
          control.on_click();
          return;
        }
    };
  });
}

WindowId SimWindowSystem::window_at(QPoint p) const {
  for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
    const Window& w = windows_.at(*it);
    if (!w.visible || !w.geometry.contains(p)) continue;
    // The first device pixel that press_at_device would round to this point: at 1.25, local 6
    // gives 5.5 * 1.25 = 6.875, so 7. The 1e-9 keeps a rounding error from lifting a whole product
    // to the next pixel.
    const QPoint local = p - w.geometry.topLeft();
    // The outline is in device pixels.
    const QPoint device(
        static_cast<int>(std::ceil((local.x() - 0.5) * screen_info.device_pixel_ratio - 1e-9)),
        static_cast<int>(std::ceil((local.y() - 0.5) * screen_info.device_pixel_ratio - 1e-9)));
    if (!w.shape || w.shape->contains(device)) return *it;
  }
  return 0;
}

SimWindowSystem::Delivery SimWindowSystem::press_delivery(QPoint p, int16_t button, int16_t shift) {
  const WindowId target = window_at(p);
  if (target == 0) return [] {};                                 // the desktop beneath gets it
  if (!modal_.empty() && target != modal_.back()) return [] {};  // blocked by the modal window
  // The point inside the window is fixed now, so moving the window before delivery does not change
  // it.
  const QPoint local = p - windows_.at(target).geometry.topLeft();
  return [this, target, local, button, shift] {
    if (exists(target) && handlers_.press)
      handlers_.press(
          {target, button, shift, static_cast<double>(local.x()), static_cast<double>(local.y())});
  };
}

WindowId SimWindowSystem::create_window(const WindowSpec& design, BackBuffer* back_buffer) {
  const WindowId id = next_id_++;
  Window w;
  w.design = design;
  w.buffer = back_buffer;
  // Points at the image inside the back buffer, so each repaint reads what it holds at that
  // moment.
  w.back_buffer = back_buffer == nullptr ? nullptr : &back_buffer->image;
  windows_[id] = std::move(w);
  stacking_.push_back(id);
  return id;
}

// An open modal window's id stays in modal_; run_modal finds the window gone and removes it.
void SimWindowSystem::destroy_window(WindowId window) {
  windows_.erase(window);
  std::erase(stacking_, window);
  std::erase(invalidated_, window);
}

void SimWindowSystem::set_geometry(WindowId window, const QRect& pixels) { get(window).geometry = pixels; }

void SimWindowSystem::set_visible(WindowId window, bool visible) {
  Window& w = get(window);
  if (visible && !w.visible) invalidate(window);
  w.visible = visible;
}

void SimWindowSystem::set_topmost(WindowId window) {
  get(window).topmost = true;
  std::erase(stacking_, window);
  stacking_.push_back(window);
}

void SimWindowSystem::set_shape(WindowId window, std::optional<QRegion> shape) {
  get(window).shape = std::move(shape);
}

void SimWindowSystem::invalidate(WindowId window) {
  // Listed once however often it changes, so several changes before a flush cost one repaint.
  if (std::find(invalidated_.begin(), invalidated_.end(), window) == invalidated_.end())
    invalidated_.push_back(window);
}

void SimWindowSystem::repaint_now(WindowId window) {
  Window& w = get(window);
  // Shared, as a screen would show it; the form's next clear gives it a buffer of its own.
  if (w.back_buffer != nullptr) w.on_screen = *w.back_buffer;
  if (w.buffer != nullptr) w.buffer->log.shown = true;
  ++w.repaints;
  // Removed before the hook runs, so that an invalidation made by the hook stands and is flushed
  // in its turn.
  std::erase(invalidated_, window);
  if (after_repaint) after_repaint(window);
}

void SimWindowSystem::flush_invalidated() {
  while (!invalidated_.empty()) repaint_now(invalidated_.front());
}

void SimWindowSystem::process_events() {
  happen_due();
  flush_invalidated();
  // Nested handlers take their own due inputs from the same queue.
  while (!inputs_.empty() && inputs_.front().at_ms <= now_) {
    Input input = std::move(inputs_.front());
    inputs_.pop_front();
    input.deliver();
    // Flushed after each input, so that after_event sees the screen that input led to.
    flush_invalidated();
    if (after_event) after_event();
  }
}

void SimWindowSystem::sleep_ms(int32_t ms) {
  sleeps_.push_back(ms);
  if (during_sleep) during_sleep(ms);
  // The hook above still sees the time the sleep began. Sleeping 40 ms from 100 makes a press set
  // for 120 happen here, with its handler left for the next process_events. A zero or negative
  // sleep is recorded but moves no time.
  if (ms > 0) now_ += ms;
  happen_due();  // what was pressed meanwhile hit the outline shown during the sleep
  // The desktop's changes meanwhile are told as the pause ends; input waits on.
  for (auto it = inputs_.begin(); it != inputs_.end() && it->at_ms <= now_;) {
    if (!it->desktop_change) {
      ++it;
      continue;
    }
    // Taken out of the queue first: a handler that sleeps or processes events must not tell the
    // same change twice.
    const Delivery deliver = std::move(it->deliver);
    it = inputs_.erase(it);
    deliver();
    it = inputs_.begin();  // the handler may have changed the queue
  }
}

void SimWindowSystem::run() {
  for (;;) {
    process_events();
    if (inputs_.empty()) return;
    // From 100 with the next input at 5000, the clock jumps straight to 5000.
    now_ = std::max(now_, inputs_.front().at_ms);  // idle until the next input falls due
  }
}

void SimWindowSystem::end_process() { throw ProcessEnded{}; }

MsgBoxResult SimWindowSystem::message_box(const MessageBoxSpec& message) {
  // The fallback's answer goes through the queue, so it is taken and recorded just as a scripted
  // one.
  if (message_answers_.empty() && answer_unscripted_message)
    message_answers_.push_back(answer_unscripted_message(message));
  if (message_answers_.empty()) throw Unscripted("unscripted message box: " + message.prompt);
  const MsgBoxResult answer = message_answers_.front();
  message_answers_.pop_front();
  messages_.push_back({message, now_, answer});
  return answer;
}

MenuItem* SimWindowSystem::popup_menu(WindowId /*owner*/, MenuItem& root) {
  if (menu_choices_.empty() && choose_unscripted_item) menu_choices_.push_back(choose_unscripted_item(root));
  if (menu_choices_.empty()) throw Unscripted("unscripted popup menu: " + root.Name);
  const std::string choice = menu_choices_.front();
  menu_choices_.pop_front();
  std::vector<std::string> captions;
  collect_captions(root, captions);
  // Recorded before the choice is looked up, so a dismissed popup is listed too.
  popups_.push_back(std::move(captions));
  if (choice.empty()) return nullptr;
  MenuItem* item = find_item(root, choice);
  if (item == nullptr) throw Unscripted("no menu item named " + choice);
  return item;
}

// The window is shown, painted and made modal before its scripted action runs. Only its
// destruction ends the loop; hiding it does not.
void SimWindowSystem::run_modal(WindowId window) {
  if (modal_actions_.empty() && during_unscripted_modal) modal_actions_.push_back(during_unscripted_modal);
  if (modal_actions_.empty()) throw Unscripted("unscripted modal window: " + get(window).design.title);
  auto action = std::move(modal_actions_.front());
  modal_actions_.pop_front();
  set_visible(window, true);
  flush_invalidated();
  modal_.push_back(window);
  action(window);
  // The modal loop: it ends when the window goes.
  while (exists(window)) {
    process_events();
    // Without this check, a window closed by the last input would be reported as left open.
    if (!exists(window)) break;
    // With no input left, nothing more can arrive to close the window.
    if (inputs_.empty()) {
      modal_.pop_back();
      throw Unscripted("modal window left open: " + get(window).design.title);
    }
    now_ = std::max(now_, inputs_.front().at_ms);
  }
  std::erase(modal_, window);
}

QImage SimWindowSystem::screenshot() const {
  QImage shot(screen_info.geometry.size(), QImage::Format_RGB32);
  shot.fill(kDesktopColour);
  QPainter painter(&shot);
  for (const WindowId id : stacking_) {
    const Window& w = windows_.at(id);
    // Draws what the last repaint showed, not the back buffer, so a window never repainted leaves
    // no trace.
    if (!w.visible || w.on_screen.isNull()) continue;
    QRegion clip = w.shape ? *w.shape : QRegion(0, 0, w.geometry.width(), w.geometry.height());
    // An outline may hold rectangles that reach outside the window; these are cut off here.
    clip &= QRegion(0, 0, w.geometry.width(), w.geometry.height());
    // Rectangle by rectangle: a complex clip would hand the painting to helper threads.
    for (const QRect& part : clip)
      painter.drawImage(part.translated(w.geometry.topLeft()), w.on_screen, part);
  }
  return shot;
}

}  // namespace forms::sim
