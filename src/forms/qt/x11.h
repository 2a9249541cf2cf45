#pragma once
// The few X11 requests Qt has no API for. On any other platform they do nothing.

#include <vector>

#include "forms/activation.h"

class QWidget;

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
