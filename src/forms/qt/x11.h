#pragma once
// The few X11 requests Qt has no API for. On any other platform they do nothing.

class QWidget;

namespace forms::qt {

// Settles how Qt talks to the display server; call before the application connects.
void before_connecting();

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
