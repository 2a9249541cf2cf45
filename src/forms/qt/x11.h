#pragma once
// The few X11 requests Qt has no API for.

#include <xcb/xcb.h>

class QWidget;

namespace forms::qt {

// The X connection, or null on any other platform.
xcb_connection_t* x11_connection();
xcb_atom_t x11_atom(xcb_connection_t* c, const char* name);
// Marks a window that is not mapped yet as one the taskbar and pager skip.
void skip_taskbar(QWidget& widget);
// The same for a window just mapped: Qt replaces the state at the map when it has
// states of its own to set (topmost, modal).
void keep_skipping_taskbar(QWidget& widget);

}  // namespace forms::qt
