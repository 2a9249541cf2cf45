#pragma once
// The forms toolkit on real windows: Qt 6 Widgets, with X11 as the reference desktop.

#include <QObject>
#include <QTranslator>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "forms/window_system.h"

namespace forms::qt {

class DesktopWatch;
class FormWidget;

class QtWindowSystem final : public WindowSystem {
 public:
  QtWindowSystem();  // a QApplication must exist; message-box buttons speak the desktop's language
  ~QtWindowSystem() override;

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
  // Runs as the program ends by itself (which runs no destructor), before it goes.
  std::function<void()> before_end;
  MsgBoxResult message_box(const MessageBoxSpec& message) override;
  MenuItem* popup_menu(WindowId owner, MenuItem& root) override;
  void run_modal(WindowId window) override;
  ExecutableInfo executable() const override;
  uint64_t clock_seed() override;

 private:
  FormWidget* widget(WindowId window) const;
  // What a new dialog or box belongs to: the modal dialog that asks, else the strip (a visible
  // window without a frame); null when none is visible. A window owned by a visible one has no
  // taskbar button of its own on Windows, and a manager that offers a dialog of a hidden window
  // a minimise button offers none.
  QWidget* owner_for(const QWidget* window) const;
  // Makes window, not mapped yet, transient for owner.
  static void own_by(QWidget& window, QWidget* owner);
  // Reads the primary screen into screen_: at the start, and again after it changes.
  void read_screen();
  // The screen is read anew, and the program hears of the change.
  void tell_desktop_changed();
  // What changed on the back buffers reaches the screen.
  void show_pending();

  Handlers handlers_;
  std::map<WindowId, std::unique_ptr<FormWidget>> windows_;
  WindowId next_id_ = 1;
  QTranslator translator_;
  bool shape_checked_ = false;
  bool changes_pending_ = false;       // a window has changes to show
  QObject before_waiting_;             // holds the call that shows them before the event loop waits
  bool pausing_ = false;               // inside sleep_ms
  bool desktop_change_waits_ = false;  // heard in a pause: told at its end
  std::unique_ptr<DesktopWatch> desktop_watch_;
  ScreenInfo screen_{};
  std::thread font_list_;  // reads the fonts' list ahead of the first popup, then ends
};

}  // namespace forms::qt
