#pragma once
// The few X11 requests Qt has no API for. On any other platform they do nothing.

#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

#include "forms/activation.h"

class QImage;
class QWidget;
struct xcb_connection_t;

namespace forms::qt {

// Settles how Qt talks to the display server and keeps what the launcher handed this
// process (Qt takes it from the environment); call before the application connects.
void before_connecting();

// What this start hands the copy that already runs: the launcher's startup id or token, and
// the display's time now, which follows the player's action that started it.
Activation this_start();
// Ends the launcher's feedback for this start (a busy pointer, a "starting" entry): the
// running copy's windows answered it.
void start_handed_over();
// Brings the windows to the front for the start that `activation` describes, as a window
// manager allows it for a player's action: a minimised window restored, dialogs above the
// strip, the topmost window active. Asks for no attention.
void bring_to_front(const Activation& activation);
// The visible top-level windows, bottom to top as they are to lie: dialogs above the strip,
// an open menu above all.
std::vector<QWidget*> front_order();
// For the window that maps at start-up, not mapped yet: the window manager learns the time
// of the start, so that the window maps in front of the one it was started from rather than
// below it.
void maps_as_started(QWidget& widget);

// A window's device pixels kept on the display server, in a pixmap of the window's size: what
// changed is put into it, and the window is painted from it, so whatever the display asks to
// be painted again costs a copy on the server and no pixels. X11 only.
class ServerCopy {
 public:
  // For the widget's native window when its visual takes the pixels of an RGB32 image as
  // they lie in memory; null on any other visual or platform, or without a native window.
  static std::unique_ptr<ServerCopy> for_window(const QWidget& widget);
  ~ServerCopy();
  ServerCopy(const ServerCopy&) = delete;
  ServerCopy& operator=(const ServerCopy&) = delete;

  // Gives the pixmap this size; true when it was made anew and holds nothing yet.
  bool resize(QSize size);
  // Puts the image's pixels in `area` into the pixmap, one request for each run of
  // rectangles whose columns meet.
  void put(const QImage& image, const QRegion& area);
  // Copies the pixmap's pixels in `box` onto the window.
  void show(const QRect& box);

 private:
  ServerCopy(xcb_connection_t* connection, uint32_t window, uint8_t depth, uint32_t gc)
      : connection_(connection), window_(window), depth_(depth), gc_(gc) {}
  void free_pixmap();

  xcb_connection_t* const connection_;
  const uint32_t window_;
  const uint8_t depth_;
  const uint32_t gc_;
  uint32_t pixmap_ = 0;
  QSize size_;
  std::vector<uint8_t> rows_;  // a box's rows side by side, kept for the next put
};

// Sends what is queued for the display server now.
void flush_display();
// Whether windows can be shaped; true where that is the platform's own business.
bool can_shape_windows();
// Marks a window that is not mapped yet as one the taskbar and pager skip.
void skip_taskbar(QWidget& widget);
// The same for a window just mapped: Qt replaces the state at the map when it has
// states of its own to set (topmost, modal).
void keep_skipping_taskbar(QWidget& widget);
// Asks for a fixed dialog frame on a window about to be mapped: a title, the close button
// when asked for, nothing to minimise, maximise or resize. Qt's own hints always offer
// resizing.
void fixed_dialog_frame(QWidget& widget, bool close_button);

}  // namespace forms::qt
