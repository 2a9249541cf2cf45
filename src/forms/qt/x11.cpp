#include "forms/qt/x11.h"

#ifdef NABELO_X11

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace forms::qt {
namespace {

// The X connection, or null when Qt runs on another platform.
xcb_connection_t* x11_connection() {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) return x11->connection();
  return nullptr;
}

xcb_atom_t x11_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

}  // namespace

void before_connecting() {
  // Our windows are a few thousand pixels: a shared-memory segment saves nothing on them
  // and costs a round trip to the server before each repaint reuses it.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

void flush_display() {
  if (xcb_connection_t* c = x11_connection()) xcb_flush(c);
}

bool can_shape_windows() {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) return true;
  const char name[] = "SHAPE";
  xcb_query_extension_reply_t* reply =
      xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
  const bool present = reply != nullptr && reply->present;
  std::free(reply);
  return present;
}

void skip_taskbar(QWidget& widget) {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) return;
  // A window manager drops the state of a withdrawn window, so it is set anew before
  // each map; Qt merges its own states into it when it maps the window.
  const xcb_atom_t states[] = {x11_atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                               x11_atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(widget.winId()),
                      x11_atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
}

void keep_skipping_taskbar(QWidget& widget) {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) return;
  const auto window = static_cast<xcb_window_t>(widget.winId());
  const xcb_atom_t state = x11_atom(c, "_NET_WM_STATE");
  const xcb_atom_t wanted[] = {x11_atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                               x11_atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  xcb_get_property_reply_t* wm = xcb_get_property_reply(
      c, xcb_get_property(c, 0, screen->root, x11_atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  const bool managed = wm != nullptr && xcb_get_property_value_length(wm) > 0;
  std::free(wm);
  if (managed) {
    // A window manager owns the state of a mapped window: ask it.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = 1;  // add
    message.data.data32[1] = wanted[0];
    message.data.data32[2] = wanted[1];
    message.data.data32[3] = 1;  // from an ordinary application
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
  } else {
    // Nobody manages the window: the property is the state; add what is missing.
    xcb_get_property_reply_t* current =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    std::vector<xcb_atom_t> atoms;
    if (current != nullptr && current->format == 32) {
      const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(current));
      atoms.assign(data, data + xcb_get_property_value_length(current) / 4);
    }
    std::free(current);
    for (const xcb_atom_t a : wanted)
      if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
  }
  xcb_flush(c);
}

void fixed_dialog_frame(QWidget& widget, bool close_button) {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) return;
  // flags, functions, decorations, input mode, status
  constexpr uint32_t kFunctionsSet = 1, kDecorationsSet = 2;
  constexpr uint32_t kMove = 4, kClose = 32;
  constexpr uint32_t kBorder = 2, kTitle = 8, kWindowMenu = 16;
  const uint32_t hints[] = {kFunctionsSet | kDecorationsSet, kMove | (close_button ? kClose : 0),
                            kBorder | kTitle | (close_button ? kWindowMenu : 0), 0, 0};
  const auto window = static_cast<xcb_window_t>(widget.winId());
  const xcb_atom_t motif = x11_atom(c, "_MOTIF_WM_HINTS");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
  // A dialog that takes the keyboard counts as minimisable with kwin, whatever it asks; a
  // utility window of a visible owner does not. Managers that know no utility window read
  // it as the dialog it also is.
  const xcb_atom_t types[] = {x11_atom(c, "_NET_WM_WINDOW_TYPE_UTILITY"),
                              x11_atom(c, "_NET_WM_WINDOW_TYPE_DIALOG")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11_atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                      2, types);
}

}  // namespace forms::qt

#else

namespace forms::qt {
void before_connecting() {}
void flush_display() {}
bool can_shape_windows() { return true; }
void skip_taskbar(QWidget&) {}
void keep_skipping_taskbar(QWidget&) {}
void fixed_dialog_frame(QWidget&, bool) {}
}  // namespace forms::qt

#endif
