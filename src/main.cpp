// Nabelo: a Concentration game on one shaped strip of 52 tiny cards.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "assets/pictures.h"
#include "dialogs/attach.h"
#include "forms/app.h"
#include "forms/profile_location.h"
#include "forms/qt/qt_window_system.h"
#include "forms/qt/single_copy.h"
#include "forms/qt/x11.h"
#include "game/Form1.h"
#include "game/frmMenu.h"
#include "win32/profile_file.h"

namespace {

[[maybe_unused]] bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A client cannot place its own window on Wayland: XWayland first where there is an X display
// to reach, then Wayland; with none, Wayland alone, so the X plugin never fails aloud first.
bool choose_platform() {
#ifdef _WIN32
  // The desktop is always there; a DISPLAY, if any, names another system's.
  return true;
#else
  const bool x11 = is_set("DISPLAY");
  const bool wayland = is_set("WAYLAND_DISPLAY");
  if (is_set("QT_QPA_PLATFORM")) return true;
  if (!x11 && !wayland) {
    std::fprintf(stderr, "nabelo: no display to show the game on (DISPLAY is not set)\n");
    return false;
  }
  if (wayland) qputenv("QT_QPA_PLATFORM", x11 ? "xcb;wayland" : "wayland");
  return true;
#endif
}

// The game needs no session bus. Where none is set, the toolkit's bus library would start one
// of its own for the display, which outlives the game: ask for none instead. A bus of the
// user's session in the runtime folder is the library's own default and stays.
void start_no_session_bus() {
#ifndef _WIN32
  if (is_set("DBUS_SESSION_BUS_ADDRESS")) return;
  if (is_set("XDG_RUNTIME_DIR")) {
    struct stat bus {};
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    if (::stat(path.c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!choose_platform()) return 1;
  start_no_session_bus();
  forms::qt::before_connecting();
  QApplication application(argc, argv);
  // Every window, message boxes and menus included, shows the program icon; the desktop
  // finds the installed entry by this name.
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(QImage(assets::icon_xpm()))));
  QGuiApplication::setDesktopFileName("org.nabelo.Nabelo");
  if (QGuiApplication::platformName() == "wayland")
    std::fprintf(stderr, "nabelo: running on Wayland; the compositor places the strip\n");

  forms::qt::QtWindowSystem system;
  // One copy per record: a second start brings the running strip to the front instead.
  forms::qt::SingleCopy guard(forms::profile_location(system.executable()));
  if (!guard.first()) {
    std::fprintf(stderr, "nabelo: already running; its strip is brought to the front\n");
    guard.ask_running_copy_to_raise();
    forms::qt::start_handed_over();
    return 0;
  }
  // The one copy on this record: what writes killed on the way left beside it can go now.
  win32::profile_file::remove_leftovers_of(forms::profile_location(system.executable()).c_str());
  system.before_end = [&guard] { guard.release(); };
  forms::App app(system, "Nabelo");
  frmMenu menu;
  Form1 form1(menu);
  dialogs::attach_to(form1, menu);
  app.Run(form1);
  return 0;
}
