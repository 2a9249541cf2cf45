#include "forms/qt/x11.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace forms::qt {

xcb_connection_t* x11_connection() {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) return x11->connection();
  return nullptr;
}

xcb_atom_t x11_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

void skip_taskbar(QWidget& widget) {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) return;
  // A window manager drops the state of a withdrawn window, so it is set anew before
  // each map; Qt merges its own states into it when it maps the window.
  const xcb_atom_t states[] = {x11_atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), x11_atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(widget.winId()),
                      x11_atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
}

}  // namespace forms::qt
