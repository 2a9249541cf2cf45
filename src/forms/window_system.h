#pragma once
// The one seam between the forms toolkit and the outside world. forms/qt puts real
// windows on a desktop; forms/sim is a headless, deterministic desktop for tests.

#include <QColor>
#include <QImage>
#include <QLine>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace forms {

struct BackBuffer;
using WindowId = uint32_t;  // the window's hwnd; 0 is none

class MenuItem;

enum class Border { None, FixedDialog };

struct FontSpec {
  std::vector<std::string> families{};  // the first one present wins
  double point_size = 9;
  bool bold = false;
  bool serif = false;  // what a substitute should look like
};

// A control on a form. Positions are in twips on the form and in pixels of the inner
// area once handed to the window system.
struct ControlSpec {
  enum class Kind { Button, Label, Line, Image };
  Kind kind = Kind::Label;
  std::string name{};
  std::string caption{};  // buttons and labels
  QRect rect{};           // buttons, labels, images
  QLine line{};           // lines: both end points
  int line_width = 1;
  QColor colour{};          // lines
  FontSpec font{};          // labels; the form's font when the families are empty
  QImage picture{};         // images
  bool is_default = false;  // the button Enter presses
  std::function<void()> on_click{};
};

struct WindowSpec {
  std::string title;
  Border border = Border::None;
  bool in_taskbar = false;
  bool centred = false;  // placed by its centre, which a frame added around it keeps
  QImage icon{};
  FontSpec font{};                      // the form's own font
  std::vector<ControlSpec> controls{};  // in tab order
};

enum class Key { Return, Escape };

// Values as the message-box calls of the forms toolkit have them.
enum MsgBoxStyle : int { vbOKOnly = 0, vbYesNo = 4 };
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

struct MessageBoxSpec {
  std::string prompt;
  std::string title;
  MsgBoxStyle buttons = vbOKOnly;  // Yes/No boxes have Yes as the default button
};

struct ScreenInfo {
  QRect geometry;      // the primary screen on the desktop, in pixels
  QRect work_area;     // pixels: the primary screen less any panels
  int caption_height;  // pixels: one window caption
  double twips_per_pixel_x;
  double twips_per_pixel_y;
  double device_pixel_ratio = 1;  // device pixels per pixel of the geometry
};

struct TwipsPerPixel {
  double x, y;
};

struct ExecutableInfo {
  std::string folder;  // without a trailing separator, unless it is a root
  std::string name;    // file name without extension
  // The user's own folder for this program's settings, for when the executable's folder
  // cannot hold them; empty: there is none.
  std::string settings_folder{};
  // Where an installation puts the executable (Program Files; the games folder of the prefix
  // the program was built for): a copy in one of them, or below one, is an installed copy.
  std::vector<std::string> install_folders{};
};

// What reaches the toolkit from the desktop.
struct MousePress {
  WindowId window;
  int16_t button;  // 1 left, 2 right, 4 middle
  int16_t shift;   // 1 shift, 2 ctrl, 4 alt
  double x;        // pixels inside the window
  double y;
};
struct CloseRequest {
  WindowId window;
};

class WindowSystem {
 public:
  struct Handlers {
    std::function<void(const MousePress&)> press;
    std::function<void(const CloseRequest&)> close;
    // The primary screen, its size or its work area changed.
    std::function<void()> desktop_changed;
  };

  virtual ~WindowSystem() = default;

  virtual void set_handlers(Handlers handlers) = 0;

  // A hidden top-level window that paints back_buffer, which must outlive it.
  virtual WindowId create_window(const WindowSpec& design, BackBuffer* back_buffer) = 0;
  virtual void destroy_window(WindowId window) = 0;
  virtual void set_geometry(WindowId window, const QRect& pixels) = 0;
  virtual void set_visible(WindowId window, bool visible) = 0;
  virtual void set_topmost(WindowId window) = 0;
  // The outline in device pixels, as given (rectangles outside the window included);
  // nullopt shows the whole rectangle.
  virtual void set_shape(WindowId window, std::optional<QRegion> shape) = 0;
  // The back buffer changed: it reaches the screen at the next processing of events.
  virtual void invalidate(WindowId window) = 0;
  // The back buffer reaches the screen before this returns.
  virtual void repaint_now(WindowId window) = 0;

  // Handles every pending event, nested in the caller.
  virtual void process_events() = 0;
  // Pauses the caller; no input is handled meanwhile (it waits for the next processing of
  // events), while the windows keep what they show on the screen. A change of the desktop
  // made meanwhile is told as the pause ends, before the caller goes on; until then screen()
  // stays as it was.
  virtual void sleep_ms(int32_t ms) = 0;
  // The message loop; returns when nothing can arrive any more.
  virtual void run() = 0;
  // Ends the process at once.
  [[noreturn]] virtual void end_process() = 0;

  virtual MsgBoxResult message_box(const MessageBoxSpec& message) = 0;
  // Shows root's items as a popup at the pointer; the chosen item, or null.
  virtual MenuItem* popup_menu(WindowId owner, MenuItem& root) = 0;
  // Shows window modally; returns once it has been destroyed or closed.
  virtual void run_modal(WindowId window) = 0;

  // The primary screen as the program knows it: a record the implementation keeps current,
  // read in place, as the toolkit reads its factors for every shape it draws.
  const ScreenInfo& screen() const { return *screen_; }
  // The screen's two factors alone.
  TwipsPerPixel twips_per_pixel() const { return {screen_->twips_per_pixel_x, screen_->twips_per_pixel_y}; }
  // Device pixels per pixel of the windows' geometry: 1, or the scale the desktop sets
  // (1.25 at 120 dots per inch, 1.5 at 144). Back buffers and outlines are in device pixels.
  double device_pixel_ratio() const { return screen_->device_pixel_ratio; }
  virtual ExecutableInfo executable() const = 0;
  // A number from the clock, for seeding the random generator.
  virtual uint64_t clock_seed() = 0;

 protected:
  // screen lives as long as this window system and always holds the screen as it is now.
  explicit WindowSystem(const ScreenInfo* screen) : screen_(screen) {}

 private:
  const ScreenInfo* screen_;
};

}  // namespace forms
