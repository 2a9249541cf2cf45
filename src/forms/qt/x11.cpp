#include "forms/qt/x11.h"

#include <QApplication>
#include <QWidget>
#include <vector>

namespace forms::qt {

std::vector<QWidget*> front_order() {
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* popup = QApplication::activePopupWidget();
  std::vector<QWidget*> order;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != modal && w != popup) order.push_back(w);
  for (QWidget* w : {modal, popup})
    if (w != nullptr && w->isVisible()) order.push_back(w);
  return order;
}

namespace {

void restore(QWidget& w) {
  if (w.isMinimized()) w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
}

}  // namespace
}  // namespace forms::qt

#ifdef NABELO_X11

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QSysInfo>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace forms::qt {
namespace {

// What the launcher handed this process.
struct Launch {
  std::string startup_id;
  std::string token;
};
Launch launch;

// The X connection, or null when Qt runs on another platform. Looked up once for each
// application: the toolkit finds its interface by name.
xcb_connection_t* x11_connection() {
  static QPointer<QCoreApplication> asked;
  static xcb_connection_t* connection = nullptr;
  if (asked != QCoreApplication::instance()) {
    asked = QCoreApplication::instance();
    const auto* x11 = asked != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection = x11 != nullptr ? x11->connection() : nullptr;
  }
  return connection;
}

xcb_atom_t x11_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

// Whether a window manager runs: it then owns the state and the stacking of mapped windows.
bool window_manager_runs(xcb_connection_t* c, xcb_window_t root) {
  xcb_get_property_reply_t* wm = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, x11_atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  const bool runs = wm != nullptr && xcb_get_property_value_length(wm) > 0;
  std::free(wm);
  return runs;
}

xcb_screen_t* first_screen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

// The X server's time now: the time stamp of a change to a property of a window of our own,
// on a connection of our own, as Qt's hands its events to a thread of its own.
uint32_t server_time_now() {
  const QByteArray name = qgetenv("DISPLAY");
  xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
  uint32_t time = 0;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, first_screen(c)->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      const bool stamped = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
      if (stamped) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      std::free(event);
      if (stamped) break;
    }
  }
  xcb_disconnect(c);
  return time;
}

void set_cardinal(xcb_connection_t* c, xcb_window_t window, const char* property, uint32_t value) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11_atom(c, property), XCB_ATOM_CARDINAL, 32, 1,
                      &value);
}

// Where a window keeps its user time: Qt moves it to a window of its own once the player used
// the window, where the manager reads it.
xcb_window_t user_time_window(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, x11_atom(c, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  xcb_window_t found = window;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
    std::memcpy(&found, xcb_get_property_value(reply), 4);
  std::free(reply);
  return found;
}

void send_to_root(xcb_connection_t* c, const xcb_client_message_event_t& message, uint32_t mask) {
  xcb_send_event(c, 0, first_screen(c)->root, mask, reinterpret_cast<const char*>(&message));
}

constexpr uint32_t kToManager = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;

// A startup notification message: 20 bytes to a client message, the whole with its
// terminating zero.
void send_startup_message(xcb_connection_t* c, const std::string& text) {
  const xcb_window_t sender = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, sender, first_screen(c)->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t begin = x11_atom(c, "_NET_STARTUP_INFO_BEGIN"), more = x11_atom(c, "_NET_STARTUP_INFO");
  const std::size_t length = text.size() + 1;
  for (std::size_t at = 0; at < length; at += 20) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 8;
    message.window = sender;
    message.type = at == 0 ? begin : more;
    std::memcpy(message.data.data8, text.c_str() + at, std::min<std::size_t>(20, length - at));
    send_to_root(c, message, XCB_EVENT_MASK_PROPERTY_CHANGE);
  }
  xcb_destroy_window(c, sender);
}

// A value of a startup notification message, quoted where it has a blank, a quote or a
// backslash.
std::string startup_value(const std::string& value) {
  if (value.find_first_of(" \"\\") == std::string::npos) return value;
  std::string quoted = "\"";
  for (const char ch : value) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  return quoted + "\"";
}

}  // namespace

void before_connecting() {
  launch = {qEnvironmentVariable("DESKTOP_STARTUP_ID").toStdString(),
            qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString()};
  // Our windows are a few thousand pixels: a shared-memory segment saves nothing on them
  // and costs a round trip to the server before each repaint reuses it.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

void flush_display() {
  if (xcb_connection_t* c = x11_connection()) xcb_flush(c);
}

std::unique_ptr<ServerCopy> ServerCopy::for_window(const QWidget& widget) {
  xcb_connection_t* c = x11_connection();
  const auto window = static_cast<xcb_window_t>(widget.internalWinId());
  if (c == nullptr || window == 0 || QSysInfo::ByteOrder != QSysInfo::LittleEndian) return nullptr;
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (attributes == nullptr) return nullptr;
  const xcb_visualid_t visual = attributes->visual;
  std::free(attributes);
  // Red, green and blue in the low three bytes of a 32-bit pixel, as an RGB32 image holds them.
  uint8_t depth = 0;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0 && depth == 0; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0 && depth == 0; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual) {
          const bool fits = d.data->depth == 24 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                            v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                            v.data->blue_mask == 0xff;
          if (!fits) return nullptr;
          depth = d.data->depth;
          break;
        }
  if (depth == 0) return nullptr;
  bool whole_words = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
    if (f.data->depth == depth) whole_words = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  if (!whole_words) return nullptr;
  // A copy from a pixmap loses nothing: no event tells of it.
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t no_exposures = 0;
  xcb_create_gc(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  return std::unique_ptr<ServerCopy>(new ServerCopy(c, window, depth, gc));
}

ServerCopy::~ServerCopy() {
  if (x11_connection() != connection_) return;  // the connection went with its application
  free_pixmap();
  xcb_free_gc(connection_, gc_);
}

void ServerCopy::free_pixmap() {
  if (pixmap_ != 0) xcb_free_pixmap(connection_, pixmap_);
  pixmap_ = 0;
}

bool ServerCopy::resize(QSize size) {
  if (pixmap_ != 0 && size == size_) return false;
  free_pixmap();
  size_ = size;
  if (size.isEmpty()) return true;
  xcb_connection_t* c = connection_;
  pixmap_ = xcb_generate_id(c);
  xcb_create_pixmap(c, depth_, pixmap_, window_, static_cast<uint16_t>(size.width()),
                    static_cast<uint16_t>(size.height()));
  return true;
}

void ServerCopy::put(const QImage& image, const QRegion& area) {
  if (pixmap_ == 0 || area.isEmpty()) return;
  xcb_connection_t* c = connection_;
  // Rectangles whose columns meet go as one box: a card's upper and lower parts, cards side by
  // side. A box's pixels outside the area are the image's own all the same.
  std::vector<QRect> rects(area.begin(), area.end());
  std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
  std::vector<QRect> boxes;
  for (const QRect& r : rects)
    if (!boxes.empty() && r.left() <= boxes.back().right() + 1)
      boxes.back() |= r;
    else
      boxes.push_back(r);
  // The setup's limit, which needs no reply to learn; a request past it is split by rows.
  const uint32_t max_bytes = xcb_get_setup(c)->maximum_request_length * 4u - 64;
  const QRect inside = image.rect() & QRect(QPoint(), size_);
  for (QRect box : boxes) {
    box &= inside;
    if (box.isEmpty()) continue;
    const int row_bytes = box.width() * 4;
    const int rows_a_request = std::max(1, static_cast<int>(max_bytes / static_cast<uint32_t>(row_bytes)));
    for (int top = box.top(); top <= box.bottom(); top += rows_a_request) {
      const int height = std::min(rows_a_request, box.bottom() + 1 - top);
      const auto bytes = static_cast<size_t>(row_bytes) * static_cast<size_t>(height);
      // The image's own rows when the box spans them whole; else a box's rows side by side.
      const uint8_t* data = image.constScanLine(top) + box.left() * 4;
      if (box.width() != image.width() || image.bytesPerLine() != row_bytes) {
        rows_.resize(bytes);
        for (int y = 0; y < height; ++y)
          std::memcpy(rows_.data() + static_cast<size_t>(y) * row_bytes,
                      image.constScanLine(top + y) + box.left() * 4, static_cast<size_t>(row_bytes));
        data = rows_.data();
      }
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<uint16_t>(box.width()),
                    static_cast<uint16_t>(height), static_cast<int16_t>(box.left()),
                    static_cast<int16_t>(top), 0, depth_, static_cast<uint32_t>(bytes), data);
    }
  }
}

void ServerCopy::show(const QRect& box) {
  const QRect r = box & QRect(QPoint(), size_);
  if (pixmap_ == 0 || r.isEmpty()) return;
  xcb_copy_area(connection_, pixmap_, window_, gc_, static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                static_cast<uint16_t>(r.height()));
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
  if (window_manager_runs(c, first_screen(c)->root)) {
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
    send_to_root(c, message, kToManager);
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

Activation this_start() {
  Activation activation{launch.startup_id, launch.token, 0};
  if (x11_connection() != nullptr) activation.display_time = server_time_now();
  return activation;
}

void start_handed_over() {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr || launch.startup_id.empty()) return;
  send_startup_message(c, "remove: ID=" + startup_value(launch.startup_id));
  xcb_flush(c);
}

void bring_to_front(const Activation& activation) {
  const std::vector<QWidget*> order = front_order();
  for (QWidget* w : order) restore(*w);
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) {
    // Wayland: the launcher's token goes where Qt looks for one when it asks the compositor
    // to activate a window; the compositor decides.
    if (!activation.activation_token.empty())
      qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation.activation_token));
    for (QWidget* w : order) w->raise();
    if (!order.empty()) order.back()->activateWindow();
    return;
  }
  QWidget* popup = QApplication::activePopupWidget();
  const bool managed = window_manager_runs(c, first_screen(c)->root);
  const uint32_t time = user_action_time(activation);
  for (QWidget* w : order) {
    // A plain raise is what a manager refuses without the player's action: only where none
    // runs, and for a menu, which no manager handles.
    if (!managed || w == popup) {
      w->raise();
      continue;
    }
    const auto window = static_cast<xcb_window_t>(w->winId());
    if (time != 0) set_cardinal(c, user_time_window(c, window), "_NET_WM_USER_TIME", time);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x11_atom(c, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 1;  // from an ordinary application
    message.data.data32[1] = time;
    send_to_root(c, message, kToManager);
  }
  xcb_flush(c);
}

void maps_as_started(QWidget& widget) {
  xcb_connection_t* c = x11_connection();
  if (c == nullptr) return;
  static const uint32_t started = [] {
    const uint32_t launched = startup_time(launch.startup_id);
    return launched != 0 ? launched : server_time_now();
  }();
  if (started != 0) set_cardinal(c, static_cast<xcb_window_t>(widget.winId()), "_NET_WM_USER_TIME", started);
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
  const xcb_atom_t motif = x11_atom(c, "_MOTIF_WM_HINTS");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(widget.winId()), motif, motif, 32,
                      5, hints);
}

}  // namespace forms::qt

#else

namespace forms::qt {
void before_connecting() {}
Activation this_start() { return {}; }
void start_handed_over() {}
void bring_to_front(const Activation&) {
  const std::vector<QWidget*> order = front_order();
  for (QWidget* w : order) {
    restore(*w);
    w->raise();
  }
}
void maps_as_started(QWidget&) {}
std::unique_ptr<ServerCopy> ServerCopy::for_window(const QWidget&) { return nullptr; }
ServerCopy::~ServerCopy() = default;
void ServerCopy::free_pixmap() {}
bool ServerCopy::resize(QSize) { return false; }
void ServerCopy::put(const QImage&, const QRegion&) {}
void ServerCopy::show(const QRect&) {}
void flush_display() {}
bool can_shape_windows() { return true; }
void skip_taskbar(QWidget&) {}
void keep_skipping_taskbar(QWidget&) {}
void fixed_dialog_frame(QWidget&, bool) {}
}  // namespace forms::qt

#endif
