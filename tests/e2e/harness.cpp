/*
 * Runs the program under test on a private Xvfb display and gives the tests eyes and hands there.
 * A child process wrapper starts and ends each program. On top of it a server object holds one
 * Xlib connection, through which it reads windows, properties and pixels and sends clicks and
 * keys. The fixture joins the two: SetUp makes a scratch folder, installs the program, starts the
 * server, lets the test prepare through before_launch(), then launches and waits for the strip;
 * TearDown ends everything in reverse. What other processes do shows up late, so most answers are
 * polled for with wait_until() instead of being read once.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>
#include <utility>

// X headers last: their macros (None, Bool, Status, ...) would break Qt and gtest headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The condition is tested before the deadline, so it runs at least once, even with a zero timeout,
// and once more after the last sleep. It is called again and again, so whatever it changes outside
// itself must bear repeating. A slow condition can carry the wait past the timeout, as nothing
// interrupts it.
bool wait_until(const std::function<bool()>& done, Millis timeout, Millis poll) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

// ---------------------------------------------------------------- processes

namespace {

// An empty value removes the variable.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    // Only the part before the first '=' is compared, so a value that itself holds '=' does no
    // harm. Each changed name is dropped here and added back below if it has a value, so it never
    // stands twice in the result.
    if (!changes.contains(item.substr(0, item.find('=')))) result.push_back(item);
  }
  // With {"LC_ALL", ""} the inherited LC_ALL is gone and nothing replaces it; with {"LANG",
  // "ja_JP.UTF-8"} the new entry takes the place of the old.
  for (const auto& [name, value] : changes)
    if (!value.empty()) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings passed in, which must stay alive and unchanged for as long as
// the result is used. The null at the end is what exec needs to find the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

// Starts the program at once. An empty log leaves the output where the parent's goes, and keep_fd
// names the one descriptor above 2 that the child inherits. A program that cannot be started does
// not show here but as an exit status: 126 when the folder cannot be entered, 127 when the exec
// fails.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& cwd, const fs::path& log, int keep_fd, bool own_group)
    : own_group_(own_group) {
  // Everything the child needs is prepared here: after fork only exec-safe calls run.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environment_with(env);
  std::vector<char*> c_args = c_strings(args);
  std::vector<char*> c_vars = c_strings(vars);
  const std::string dir = cwd.string();
  // Appending lets a relaunched program write on in the same log instead of wiping what the first
  // run said. Both files are closed on exec; the copies that dup2 makes at 0, 1 and 2 are not, and
  // those are what the program uses.
  const int out = log.empty() ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leads a group with its own pid as the number, which is why signal() and stop() can
    // reach all its descendants through -pid_.
    if (own_group) ::setpgid(0, 0);
    ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // Our own X connection and pipes must not leak into the child.
    if (keep_fd > 3) ::close_range(3, keep_fd - 1, 0);
    ::close_range(keep_fd >= 3 ? keep_fd + 1 : 3, ~0u, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvpe(c_args[0], c_args.data(), c_vars.data());
    ::_exit(127);
  }
  // The child has its own copies by now; the parent would otherwise lose two descriptors with each
  // program started.
  if (out >= 0) ::close(out);
  ::close(in);
  pid_ = pid;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), own_group_(other.own_group_), status_(other.status_) {
  // A pid of -1 marks an object that owns no process: its destructor then stops nothing, and the
  // process has one owner at a time.
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended before the new one is taken over. The new one is already
    // running at that point, since its constructor ran first; that is why relaunch() stops the old
    // program itself beforehand.
    stop();
    pid_ = other.pid_;
    own_group_ = other.own_group_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Child::~Child() { stop(); }

// Collects the exit status once and keeps it in status_; later calls answer from there, since a
// process can be waited for only once. True means that there is nothing left to wait for, also
// when no process is held.
bool Child::reap(bool block) {
  if (pid_ <= 0 || status_) return true;
  int raw = 0;
  const pid_t got = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
  if (got != pid_) return false;
  // A program ended by a signal is reported as a shell does it: SIGTERM (15) gives 143, SIGKILL
  // (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

bool Child::running() { return pid_ > 0 && !reap(false); }

std::optional<int> Child::exit_status() {
  reap(false);
  return status_;
}

// Empty after the timeout, with the program still running: the caller must tell that apart from a
// status of 0. The process is left alone either way.
std::optional<int> Child::wait_for_exit(Millis timeout) {
  wait_until([&] { return !running(); }, timeout, 10ms);
  return exit_status();
}

void Child::signal(int number) {
  // The group outlives its leader: what the child started goes too.
  if (own_group_ && pid_ > 0) ::kill(-pid_, number);
  // The test through running() matters: once the process is reaped, its pid may belong to another
  // one.
  if (running()) ::kill(pid_, number);
}

// Asks with SIGTERM, allows 3 s, then kills. A leader that has already exited does not end the
// matter when it had a group of its own, because its descendants may live on. Calling it again is
// harmless, so the fixture and the destructors can both do it.
void Child::stop() {
  if (pid_ <= 0) return;
  if (!running() && !own_group_) return;
  signal(SIGTERM);
  // This tests whether there is a status at all, not whether it is 0: a program that ended with an
  // error within the 3 s has still ended.
  if (!wait_for_exit(3s)) signal(SIGKILL);
  // Whatever of the group ignored SIGTERM goes now, even where the leader itself obeyed.
  if (own_group_) ::kill(-pid_, SIGKILL);
  reap(true);
  // With the flag cleared and the status known, the next stop() returns early and sends nothing to
  // a group number that may since have been reused.
  own_group_ = false;
}

// Gives the program no chance to clean up or save, unlike stop().
void Child::kill() {
  if (!running()) return;
  signal(SIGKILL);
  reap(true);
}

int run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                Millis timeout) {
  // The child is local: if it is still running when the timeout is over, its destructor stops it
  // before this function returns -1. A command that is not installed gives 127.
  Child child(argv, env, fs::current_path(), {});
  const auto status = child.wait_for_exit(timeout);
  return status ? *status : -1;
}

// Builds the variables that make a program's clock run at the given rate. Empty when libfaketime
// is at none of the known places, so that the caller can fail with a clear message rather than run
// at normal speed.
std::optional<std::map<std::string, std::string>> clock_rate_environment(double rate) {
  static const char* const kLibraries[] = {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                           "/usr/lib/faketime/libfaketime.so.1"};
  const char* const* found = std::find_if(std::begin(kLibraries), std::end(kLibraries),
                                          [](const char* path) { return fs::exists(path); });
  if (found == std::end(kLibraries)) return std::nullopt;
  std::ostringstream speed;
  // The classic locale guarantees a point in the number: a rate of 0.2 gives "+0 x0.2", where a
  // locale with a decimal comma would write "0,2".
  speed.imbue(std::locale::classic());
  speed << "+0 x" << rate;
  // A sanitized program wants its runtime first among the libraries; preloading puts
  // libfaketime before it, which is harmless, so the check is turned off.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept, with the new one joined to them by a colon, because the variable
  // as a whole replaces the inherited one.
  const std::string asan_options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  return std::map<std::string, std::string>{
      {"LD_PRELOAD", *found}, {"FAKETIME", speed.str()}, {"ASAN_OPTIONS", asan_options}};
}

// ---------------------------------------------------------------- X server

namespace {

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows may vanish between calls

// Reads a whole property, up to 4 MiB (the length counts units of four bytes). A property that
// does not exist gives no bytes and a format of 0, so callers test the format before they use the
// items.
std::vector<unsigned char> property_bytes(Display* d, Window w, const char* name, Atom type, int* format,
                                          unsigned long* items) {
  const Atom property = XInternAtom(d, name, False);
  Atom actual_type = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  *items = 0;
  *format = 0;
  if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, type, &actual_type, format, items, &after,
                         &data) != Success ||
      data == nullptr)
    return {};
  // Xlib hands over items of format 32 as longs, which take 8 bytes each on a 64-bit system, not
  // 4. Four numbers of a work area thus come as 32 bytes; counting 4 to an item would cut the list
  // in half.
  const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
  std::vector<unsigned char> bytes(data, data + unit * *items);
  XFree(data);
  return bytes;
}

}  // namespace

XServer::~XServer() { stop(); }

// Lets Xvfb choose a free display number and report it through a pipe, so tests running side by
// side do not collide. On failure it returns false with the reason in *why; what has been started
// by then is left for stop() to end.
bool XServer::start(const fs::path& log, std::string* why, QSize size) {
  int fds[2];
  if (::pipe(fds) != 0) {
    *why = "pipe failed";
    return false;
  }
  const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
  xvfb_ = Child(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      {}, "/", log, fds[1]);
  ::close(fds[1]);

  std::string number;
  const auto deadline = Clock::now() + 10s;
  // The number can arrive in pieces, so reading goes on until its newline. The parent's copy of
  // the write end is closed by now: if Xvfb dies, read() returns 0 and the loop ends at once
  // instead of after 10 s.
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *why = "Xvfb did not report a display (see " + log.string() + ")";
    return false;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  // Xlib's default handler ends the whole process on an error, so one window closing between two
  // calls would take the test run with it. The handler holds for all connections of the process;
  // failed calls are noticed by their return values.
  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) {
    *why = "cannot open display " + name_;
    return false;
  }
  int error_base = 0;
  // The event base is kept because the server assigns the numbers of extension events; changes()
  // needs it to recognise shape events.
  if (!XShapeQueryExtension(display_, &shape_event_base_, &error_base)) {
    *why = "Xvfb has no SHAPE extension";
    return false;
  }
  return true;
}

void XServer::stop() {
  // The connection is closed while the server still lives: closing it exchanges messages with the
  // server, and Xlib ends the process when the connection breaks.
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
  xvfb_.stop();
}

QSize XServer::screen_size() const {
  return {DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

WindowId XServer::root() const { return DefaultRootWindow(display_); }

namespace {

unsigned long pixel_of(Display* d, QRgb colour) {
  XColor c{};
  // X colours have 16 bits to a channel. Multiplying by 257 repeats the byte, so 0x3C becomes
  // 0x3C3C and 255 becomes the full 65535; a shift by 8 would stop short of full brightness.
  c.red = static_cast<unsigned short>(qRed(colour) * 257);
  c.green = static_cast<unsigned short>(qGreen(colour) * 257);
  c.blue = static_cast<unsigned short>(qBlue(colour) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
  return c.pixel;
}

}  // namespace

void XServer::fill_desktop(QRgb colour) {
  XSetWindowBackground(display_, root(), pixel_of(display_, colour));
  XClearWindow(display_, root());
  // A compositor paints the desktop from the picture the root names; it lives as long as
  // our connection.
  const Pixmap picture = XCreatePixmap(display_, root(), 1, 1, DefaultDepth(display_, 0));
  GC gc = XCreateGC(display_, picture, 0, nullptr);
  XSetForeground(display_, gc, pixel_of(display_, colour));
  XFillRectangle(display_, picture, gc, 0, 0, 1, 1);
  XFreeGC(display_, gc);
  // Desktop programs look for the picture under either name, so both point to the same pixmap.
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display_, root(), XInternAtom(display_, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&picture), 1);
  XSync(display_, False);
}

// Lists the mapped children of the root from the bottom of the stack to the top, the order in
// which XQueryTree returns them. above() and wait_for_popup() rely on that order. Under a
// reparenting manager these are its frames, not the clients inside.
std::vector<WindowId> XServer::viewable_top_levels() {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<WindowId> result;
  if (!XQueryTree(display_, root(), &root_return, &parent, &children, &count)) return result;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
      result.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return result;
}

// When several windows carry the title, this is the first that find_windows() meets, which is the
// one highest in the stack.
std::optional<WindowId> XServer::find_window(const std::string& title_wanted) {
  const auto all = find_windows(title_wanted);
  return all.empty() ? std::nullopt : std::optional<WindowId>(all.front());
}

std::vector<WindowId> XServer::find_windows(const std::string& title_wanted) {
  // Under a window manager the client sits inside a frame window of the manager's.
  std::vector<WindowId> found;
  // Goes through three levels below the root: its children at depth 0, theirs at 1 and theirs at
  // 2. It does not look inside a window that matches, nor inside one that is not viewable, since
  // nothing in there can be seen.
  const std::function<void(Window, int)> search = [&](Window parent, int depth) {
    Window root_return = 0, grandparent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &root_return, &grandparent, &children, &count)) return;
    // Counts down because the children come bottom first, and results are wanted from the top. The
    // test comes before the decrement, so a count of 0 ends the unsigned loop at once.
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
        continue;
      if (title(children[i]) == title_wanted)
        found.push_back(children[i]);
      else if (depth < 2)
        search(children[i], depth + 1);
    }
    if (children != nullptr) XFree(children);
  };
  search(root(), 0);
  return found;
}

// Climbs from a client to the frame that lies directly under the root, since only such siblings
// can be compared in the stack. Without a manager this is the window itself. If a window on the
// way is gone, the one passed in comes back.
WindowId XServer::top_level_of(WindowId window) {
  Window w = window;
  for (;;) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, w, &root_return, &parent, &children, &count)) return window;
    if (children != nullptr) XFree(children);
    if (parent == root_return || parent == 0) return w;
    w = parent;
  }
}

std::optional<WindowId> XServer::wait_for_window(const std::string& title_wanted, Millis timeout) {
  std::optional<WindowId> found;
  wait_until(
      [&] {
        // After intercept_maps() a new window stays unmapped until its request is served here;
        // without this call the wait could never succeed.
        serve_requests();
        found = find_window(title_wanted);
        return found.has_value();
      },
      timeout);
  return found;
}

// _NET_WM_NAME first: it is UTF-8 always, where WM_NAME is in the locale's encoding, compound
// text for Japanese where a Japanese locale is installed.
std::string XServer::title(WindowId window) {
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    int format = 0;
    unsigned long items = 0;
    const auto bytes = property_bytes(display_, window, name, AnyPropertyType, &format, &items);
    // An empty or oddly formatted _NET_WM_NAME counts as missing, and WM_NAME gets its turn.
    if (format == 8 && !bytes.empty()) return {bytes.begin(), bytes.end()};
  }
  return {};
}

QRect XServer::geometry(WindowId window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  // The x and y among the attributes are relative to the parent, which may be a manager's frame.
  // Translating the window's own origin gives the place on the screen. A window that no longer
  // exists gave an empty rectangle above.
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

// The rectangles are in the window's own coordinates, not the screen's, so they can be compared
// directly with a card's outline.
QRegion XServer::shape(WindowId window, ShapeKind kind) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(
      display_, window, kind == ShapeKind::Bounding ? ShapeBounding : ShapeInput, &count, &ordering);
  QRegion region;
  for (int i = 0; i < count; ++i) region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  if (rects != nullptr) XFree(rects);
  return region;
}

std::vector<std::string> XServer::atom_list_property(WindowId window, const std::string& property) {
  int format = 0;
  unsigned long items = 0;
  const auto bytes = property_bytes(display_, window, property.c_str(), XA_ATOM, &format, &items);
  std::vector<std::string> names;
  if (format != 32 || items == 0) return names;
  // An Atom has the width of a long, just as the items have in memory, so they can be copied over
  // as they are. The names are then fetched in one call rather than with a round trip for each.
  std::vector<Atom> atoms(items);
  std::memcpy(atoms.data(), bytes.data(), items * sizeof(Atom));
  std::vector<char*> raw(items, nullptr);
  if (XGetAtomNames(display_, atoms.data(), static_cast<int>(items), raw.data())) {
    for (char* name : raw) {
      names.emplace_back(name != nullptr ? name : "");
      if (name != nullptr) XFree(name);
    }
  }
  return names;
}

// Accepts any type, not just CARDINAL: the same reading serves WM_STATE and properties that hold
// window ids. A missing property and an empty one both give an empty list, so callers check the
// size before they index.
std::vector<long> XServer::cardinal_property(WindowId window, const std::string& property) {
  int format = 0;
  unsigned long items = 0;
  const auto bytes = property_bytes(display_, window, property.c_str(), AnyPropertyType, &format, &items);
  std::vector<long> values;
  if (format != 32) return values;
  values.resize(items);
  std::memcpy(values.data(), bytes.data(), items * sizeof(long));
  return values;
}

void XServer::set_cardinal_property(WindowId window, const std::string& property,
                                    const std::vector<long>& values) {
  XChangeProperty(display_, window, XInternAtom(display_, property.c_str(), False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  // Requests are buffered on our side. The sync makes sure that the server has the new value
  // before another program is asked to act on it.
  XSync(display_, False);
}

void XServer::set_atom_property(WindowId window, const std::string& property,
                                const std::vector<std::string>& names) {
  std::vector<Atom> atoms;
  for (const std::string& name : names) atoms.push_back(XInternAtom(display_, name.c_str(), False));
  XChangeProperty(display_, window, XInternAtom(display_, property.c_str(), False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  XSync(display_, False);
}

void XServer::set_string_property(WindowId window, const std::string& property, const std::string& text) {
  XChangeProperty(display_, window, XInternAtom(display_, property.c_str(), False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(display_, False);
}

// The window is created but not shown; map() does that. Its background is the plain colour, so the
// server paints it without our handling any expose events.
WindowId XServer::create_window(const QRect& rect, QRgb colour) {
  const unsigned long pixel = pixel_of(display_, colour);
  const Window w =
      XCreateSimpleWindow(display_, root(), rect.x(), rect.y(), static_cast<unsigned>(rect.width()),
                          static_cast<unsigned>(rect.height()), 0, pixel, pixel);
  // Placed where asked, also by a window manager.
  XSizeHints hints{};
  // The flags say that the user chose place and size, which managers respect more than a program's
  // wish.
  hints.flags = USPosition | USSize;
  hints.x = rect.x();
  hints.y = rect.y();
  hints.width = rect.width();
  hints.height = rect.height();
  XSetWMNormalHints(display_, w, &hints);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint;
  // Tells the manager that the window takes the keyboard focus when it is given, which the tests
  // depend on when they click in it.
  wm_hints.input = True;
  XSetWMHints(display_, w, &wm_hints);
  XSync(display_, False);
  return w;
}

// Clicks and waits until the press has arrived in this very window, so false also covers a click
// that landed on something above it. Presses must be selected, and the selection synced, before
// the click, or the event would not be sent to us.
bool XServer::click_in_own_window(WindowId window, QPoint root_pos) {
  XSelectInput(display_, window, ButtonPressMask);
  XSync(display_, False);
  bool clicked = click(root_pos);
  XEvent event{};
  clicked =
      clicked &&
      wait_until([&] { return XCheckTypedWindowEvent(display_, window, ButtonPress, &event); }, 5s, 5ms);
  // A selection replaces our earlier one on the same window as a whole, so clearing it also ends
  // the configure events that watch() asked for.
  XSelectInput(display_, window, NoEventMask);
  // Managers compare user times to decide who may take the focus. Storing the server's time of the
  // press makes this window look like one the player has just used, as a toolkit would.
  if (clicked) set_cardinal_property(window, "_NET_WM_USER_TIME", {static_cast<long>(event.xbutton.time)});
  return clicked;
}

WindowId XServer::focus() {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display_, &focused, &revert);
  return focused;
}

bool XServer::above(WindowId window, WindowId other) {
  const auto order = viewable_top_levels();
  const auto a = std::find(order.begin(), order.end(), top_level_of(window));
  const auto b = std::find(order.begin(), order.end(), top_level_of(other));
  // Later in the list means higher. With the frames {other, strip}, above(strip, other) compares
  // position 1 with 0 and is true. A window that is not viewable is not in the list, and then the
  // answer is false both ways round.
  return a != order.end() && b != order.end() && a > b;
}

bool XServer::iconic(WindowId window) {
  const std::vector<long> state = cardinal_property(window, "WM_STATE");
  return !state.empty() && state[0] == IconicState;
}

void XServer::map(WindowId window) {
  XMapRaised(display_, window);
  XSync(display_, False);
}

void XServer::unmap(WindowId window) {
  XUnmapWindow(display_, window);
  XSync(display_, False);
}

XServer::Minimised XServer::minimise(WindowId window, Millis timeout) {
  // Selected before the request goes out, so that a manager that hides the window at once, or
  // hides it and shows it again, is not missed.
  XSelectInput(display_, window, StructureNotifyMask);
  ask_to_minimise(window);
  const auto seen = [&](int type) {
    return wait_until(
        [&] {
          XEvent event;
          while (XCheckTypedWindowEvent(display_, window, type, &event))
            if (event.xany.window == window) return true;
          return false;
        },
        timeout, 5ms);
  };
  Minimised result;
  result.hidden = seen(UnmapNotify);
  // Waits for the window's return only if it went away. The timeout counts for each of the two
  // waits, so the call can take twice as long.
  result.back = result.hidden && seen(MapNotify);
  XSelectInput(display_, window, NoEventMask);
  return result;
}

// Sends the request that a client makes to its manager, by way of the root window. It does not
// wait for an effect, and a manager may refuse, so callers poll iconic() afterwards.
void XServer::ask_to_minimise(WindowId window) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display_, "WM_CHANGE_STATE", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = IconicState;
  XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XSync(display_, False);
}

void XServer::watch_startup_messages() {
  // Startup messages are sent to the root with this mask, and only clients that selected it get
  // them. It must therefore be called before the launch, and it takes the place of what
  // intercept_maps() selected on the same window.
  XSelectInput(display_, root(), PropertyChangeMask);
  XSync(display_, False);
}

// Returns the messages completed since the last call, each just once, so a caller that polls has
// to collect them. A message whose end has not arrived stays in startup_message_ for the next
// call.
std::vector<std::string> XServer::startup_messages() {
  XSync(display_, False);
  const Atom begin = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display_, "_NET_STARTUP_INFO", False);
  std::vector<std::string> whole;
  XEvent event;
  // 20 bytes to an event, the first of a message marked; a zero byte ends it.
  while (XCheckTypedEvent(display_, ClientMessage, &event)) {
    const XClientMessageEvent& m = event.xclient;
    if (m.format != 8 || (m.message_type != begin && m.message_type != more)) continue;
    if (m.message_type == begin) startup_message_.clear();
    const std::string part(m.data.b, 20);
    // A message of 44 characters and its zero byte takes three events, with 20, 20 and 4
    // characters. Without a zero byte the search finds no end and substr takes all 20.
    const std::size_t end = part.find('\0');
    startup_message_ += part.substr(0, end);
    if (end != std::string::npos) whole.push_back(std::exchange(startup_message_, {}));
  }
  return whole;
}

bool XServer::override_redirect(WindowId window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect;
}

QImage XServer::screenshot() { return screenshot(QRect({0, 0}, screen_size())); }

QImage XServer::screenshot(const QRect& wanted) {
  // The server refuses an area that reaches beyond the screen, so it is cut to fit. The picture is
  // then smaller than asked, and its pixel (0, 0) is the corner of the part that remains.
  const QRect area = wanted & QRect({0, 0}, screen_size());
  QImage image(area.size(), QImage::Format_RGB32);
  if (area.isEmpty()) return image;
  XImage* shot = XGetImage(display_, root(), area.x(), area.y(), static_cast<unsigned>(area.width()),
                           static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
  if (shot == nullptr) {
    image.fill(Qt::black);
    return image;
  }
  for (int y = 0; y < area.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      const unsigned long p = XGetPixel(shot, x, y);
      // The shifts fit the 24-bit screen that start() asks for, with red in the top byte and blue
      // in the lowest: 0x3C8C3C gives 0x3C, 0x8C and 0x3C.
      line[x] = qRgb(static_cast<int>((p & shot->red_mask) >> 16),
                     static_cast<int>((p & shot->green_mask) >> 8), static_cast<int>(p & shot->blue_mask));
    }
  }
  XDestroyImage(shot);
  return image;
}

// Moves the real pointer there and asks the server what lies beneath it, so input shapes count: a
// window that lets clicks through at that point is not the answer. The result is a direct child of
// the root, or the root itself.
WindowId XServer::window_under(QPoint root_pos) {
  XWarpPointer(display_, 0, root(), 0, 0, 0, 0, root_pos.x(), root_pos.y());
  Window root_return = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, root(), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
  return child != 0 ? child : root();
}

bool XServer::click(QPoint root_pos, int button) {
  // The pointer moves here, not by xdotool: its --sync waits forever when the pointer is
  // already there, and the server applies the warp before any later click.
  XWarpPointer(display_, 0, root(), 0, 0, 0, 0, root_pos.x(), root_pos.y());
  XSync(display_, False);
  return run_command({"xdotool", "click", std::to_string(button)}, {{"DISPLAY", name_}}) == 0;
}

// For tests where milliseconds count: it starts no process and waits for no reply. The three
// events travel over one connection and so arrive in order; the flush sends them off now rather
// than with some later request.
void XServer::click_now(QPoint root_pos, int button) {
  XTestFakeMotionEvent(display_, -1, root_pos.x(), root_pos.y(), CurrentTime);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  XFlush(display_);
}

void XServer::press_key_now(WindowId window, const std::string& key) {
  // Only the key's own code is pressed, with no Shift or other modifier, so this suits keys that
  // need none.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

bool XServer::type_keys(WindowId window, const std::vector<std::string>& keys) {
  // Sends our own pending requests ahead, so that xdotool, which has a connection of its own,
  // finds their effects in place.
  XSync(display_, False);
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", std::to_string(window), "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run_command(argv, {{"DISPLAY", name_}}) == 0;
}

void XServer::sync() {
  XSync(display_, False);
  XSync(display_, False);
}

void XServer::watch(WindowId window) {
  XSelectInput(display_, window, StructureNotifyMask);
  // Shape events belong to an extension and have a selection of their own; XSelectInput does not
  // cover them.
  XShapeSelectInput(display_, window, ShapeNotifyMask);
  XSync(display_, False);
}

// Returns the moves and shape changes since the last call in the order the server made them, and
// takes them off the queue. It sees nothing unless watch() was called for the window first.
std::vector<XServer::Change> XServer::changes(WindowId window) {
  XSync(display_, False);
  struct Wanted {
    Window window;
    int shape_notify;
  } wanted{window, shape_event_base_ + ShapeNotify};
  // Xlib takes a plain function pointer here, so the lambda may capture nothing; the window and
  // the event number reach it through the argument instead.
  const auto match = [](Display*, XEvent* event, XPointer arg) -> Bool {
    const auto* w = reinterpret_cast<const Wanted*>(arg);
    return event->xany.window == w->window &&
           (event->type == ConfigureNotify || event->type == w->shape_notify);
  };
  std::vector<Change> seen;
  XEvent event;
  while (XCheckIfEvent(display_, &event, match, reinterpret_cast<XPointer>(&wanted))) {
    if (event.type == ConfigureNotify)
      seen.push_back({Change::Moved, {event.xconfigure.x, event.xconfigure.y}});
    else
      seen.push_back({Change::Shaped, {}});
  }
  return seen;
}

bool XServer::selection_owned(const std::string& name) {
  return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != None;
}

// Tests by experiment whether the manager really handles new windows: it maps a tiny window and
// waits for it to get a parent other than the root. Owning the manager's selection is not proof
// enough, as that can come earlier.
bool XServer::wait_for_window_manager(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const Window probe = XCreateSimpleWindow(display_, root(), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display_, probe);
    XSync(display_, False);
    // Each probe has 1 s, or what is left of the timeout, and then makes way for a fresh one. It
    // is destroyed in either case, so that none stays on the screen for the test.
    const bool framed = wait_until(
        [&] {
          Window root_return = 0, parent = 0;
          Window* children = nullptr;
          unsigned int count = 0;
          if (!XQueryTree(display_, probe, &root_return, &parent, &children, &count)) return false;
          if (children != nullptr) XFree(children);
          return parent != root();
        },
        std::min<Millis>(1s, std::chrono::duration_cast<Millis>(deadline - Clock::now())));
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    if (framed) return true;
  }
  return false;
}

// Names the monitors by their place in the list, E2E-0, E2E-1 and so on, which is how a later call
// finds them again. One that already has the wanted place and role is left alone, and so are
// monitors that the list does not mention.
void XServer::set_monitors(const std::vector<QRect>& monitors, std::size_t primary) {
  int count = 0;
  XRRMonitorInfo* existing = XRRGetMonitors(display_, root(), False, &count);
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const std::string name = "E2E-" + std::to_string(i);
    const Atom atom = XInternAtom(display_, name.c_str(), False);
    const QRect& r = monitors[i];
    bool same = false;
    // The server changes no monitor in place: one that changes is taken away and set anew.
    for (int m = 0; m < count; ++m) {
      const XRRMonitorInfo& e = existing[m];
      if (e.name != atom) continue;
      same = QRect(e.x, e.y, e.width, e.height) == r && (e.primary != 0) == (i == primary);
      if (!same) XRRDeleteMonitor(display_, root(), atom);
    }
    if (same) continue;
    XRRMonitorInfo* info = XRRAllocateMonitor(display_, 0);
    info->name = atom;
    info->primary = i == primary;
    info->automatic = False;
    info->x = r.x();
    info->y = r.y();
    info->width = r.width();
    info->height = r.height();
    // Sizes in millimetres: pixels / 96 x 25.4, in whole numbers. A width of 1920 gives 1920 * 254
    // / 960 = 508 mm, which is 20 inches.
    info->mwidth = r.width() * 254 / 960;  // 96 dots per inch
    info->mheight = r.height() * 254 / 960;
    XRRSetMonitor(display_, root(), info);
    XRRFreeMonitors(info);
  }
  if (existing != nullptr) XRRFreeMonitors(existing);
  XSync(display_, False);
}

// There is no request that asks who holds the keyboard, so this tries to grab it. Success means
// that nobody had it, and it is released at once; AlreadyGrabbed means that another client holds
// it.
bool XServer::keyboard_grabbed() {
  const int status = XGrabKeyboard(display_, root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
  XSync(display_, False);
  return status == AlreadyGrabbed;
}

// Takes the manager's role on a bare server: from here on other clients' requests to map or
// configure top-level windows come to us instead of being carried out. The server allows one such
// client at a time, and serve_requests() must be called regularly or no new window appears.
void XServer::intercept_maps() {
  XSelectInput(display_, root(), SubstructureRedirectMask);
  XSync(display_, False);
  intercepting_ = true;
}

void XServer::serve_requests() {
  if (!intercepting_) return;
  // Empties the whole queue. Events of other kinds are dropped on the way, so ones meant for
  // changes() or startup_messages() do not survive this call.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapRequest) {
      // The state is recorded before the window is mapped, to show what the program itself had set
      // by then.
      state_when_mapped_[event.xmaprequest.window] = net_wm_state(event.xmaprequest.window);
      XMapWindow(display_, event.xmaprequest.window);
    } else if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = event.xconfigurerequest;
      // Carried out just as asked; the value mask says which fields the client filled in, and the
      // others are ignored.
      XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
      XConfigureWindow(display_, r.window, static_cast<unsigned>(r.value_mask), &changes);
    } else if (event.type == CirculateRequest) {
      XCirculateSubwindows(display_, event.xcirculaterequest.parent,
                           event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
    }
  }
  XSync(display_, False);
}

// ---------------------------------------------------------------- helpers

QRegion pixels_where(const QRect& area, const std::function<bool(int x, int y)>& wanted) {
  // Gathers each row's wanted pixels into runs, so the region gets one rectangle per run, not one
  // per pixel. The loop goes one step past the right edge to close a run that reaches it, without
  // asking wanted() there. For x from 0 to 4 with 1, 2 and 4 wanted, the run 1..2 is added at x =
  // 3 and the run 4 at x = 5.
  QRegion region;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int run_start = area.left();
    for (int x = area.left(); x <= area.right() + 1; ++x) {
      const bool in = x <= area.right() && wanted(x, y);
      if (in) continue;
      if (x > run_start) region += QRect(run_start, y, x - run_start, 1);
      run_start = x + 1;
    }
  }
  return region;
}

// Text for a failed comparison, empty when the regions are equal. The ranges leave out their ends:
// a card at x 10, 9 wide, reads "x 10..19". Twelve rectangles are listed for each side, so a
// region in shreds does not flood the log.
std::string describe_region_difference(const QRegion& expected, const QRegion& actual) {
  std::ostringstream out;
  const auto list = [&out](const char* what, const QRegion& r) {
    if (r.isEmpty()) return;
    out << what << ":";
    int shown = 0;
    for (const QRect& rect : r) {
      if (++shown > 12) {
        out << " ...";
        break;
      }
      out << " [x " << rect.x() << ".." << rect.x() + rect.width() << ", y " << rect.y() << ".."
          << rect.y() + rect.height() << ")";
    }
    out << "\n";
  };
  list("missing", expected - actual);
  list("unexpected", actual - expected);
  return out.str();
}

namespace {

// The picture at `first` of an ARGB list equals `icon`; fully transparent pixels match
// whatever their colour.
bool same_icon(const std::vector<long>& argb, std::size_t first, const QImage& icon) {
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      // The list holds the rows one after the other, so row y starts y widths in. The cast keeps
      // the lower 32 bits of the long, which is where the pixel is.
      const auto shown = static_cast<QRgb>(argb[first + static_cast<std::size_t>(y * icon.width() + x)]);
      const QRgb drawn = icon.pixel(x, y);
      if (shown != drawn && (qAlpha(shown) != 0 || qAlpha(drawn) != 0)) return false;
    }
  return true;
}

}  // namespace

namespace {

// Cards are 9 pixels apart, with 4 more after each group of four. Slot 3 starts at 27 + 0 + 1 = 28
// and ends before 37; slot 4 starts at 36 + 4 + 1 = 41. The coordinates are the strip's own.
QRect card_outline(int slot) { return {9 * slot + 4 * (slot / 4) + 1, 7, 9, 13}; }

// Whether the screen shows the card back's pixels all over `outline` of the strip.
bool card_back_shows(XServer& x, WindowId strip, const QRect& outline) {
  // Read once and kept for all tests. The comparison below starts at the picture's pixel (1, 1),
  // so its outermost row and column on the top and left are not looked at.
  static const QImage back(NABELO_ASSET_DIR "/picture_00.xpm");
  const QImage shot = x.screenshot(outline.translated(x.geometry(strip).topLeft()));
  for (int y = 0; y < outline.height(); ++y)
    for (int col = 0; col < outline.width(); ++col)
      if (rgb_at(shot, col, y) != (back.pixel(col + 1, y + 1) & 0xFFFFFFu)) return false;
  return true;
}

}  // namespace

// Two conditions together: the strip's shape covers the full outline, and the screen does not show
// the back there. It does not check which picture is seen, so another window lying over the card
// would also pass.
bool shows_face_up(XServer& x, WindowId strip, int slot) {
  const QRect outline = card_outline(slot);
  // The whole outline, not a part of it: an edge-on card shows its bar only.
  if (!(QRegion(outline) - x.shape(strip, ShapeKind::Bounding)).isEmpty()) return false;
  return !card_back_shows(x, strip, outline);
}

// Reads the pixels of the screen, not of the window, so it also proves that nothing covers the
// card.
bool shows_card_back(XServer& x, WindowId strip, int slot) {
  return card_back_shows(x, strip, card_outline(slot));
}

bool carries_program_icon(XServer& server, WindowId window) {
  const QImage icon = QImage(NABELO_ASSET_DIR "/icon.xpm").convertToFormat(QImage::Format_ARGB32);
  const std::vector<long> items = server.cardinal_property(window, "_NET_WM_ICON");
  // Entries of width, height and width x height pixels, one after the other.
  for (std::size_t at = 0; at + 2 <= items.size();) {
    const long width = items[at], height = items[at + 1];
    const std::size_t end = at + 2 + static_cast<std::size_t>(width * height);
    // A size of zero or less, or an entry longer than the property, ends the search. An entry of 2
    // x 2 pixels at 0 takes 2 + 4 = 6 items, so the next one starts at 6.
    if (width <= 0 || height <= 0 || end > items.size()) return false;
    if (width == icon.width() && height == icon.height() && same_icon(items, at + 2, icon)) return true;
    at = end;
  }
  return false;
}

// ---------------------------------------------------------------- fixture

namespace {

// A file that cannot be opened gives an empty text, not an error.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void NabeloTest::SetUp() {
  std::string scratch_template = (fs::temp_directory_path() / "nabelo-e2e-XXXXXX").string();
  // mkdtemp writes the name it chose over the Xs of the string, which is why the path is taken
  // from it only afterwards.
  ASSERT_NE(::mkdtemp(scratch_template.data()), nullptr) << std::strerror(errno);
  scratch_ = scratch_template;
  folder_ = scratch_ / "game";
  fs::create_directory(folder_);
  const fs::path binary = install_program();
  // A fatal assertion leaves only the function it stands in, so the caller has to ask whether one
  // failed.
  if (HasFatalFailure()) return;
  program_ = binary;

  std::string why;
  ASSERT_TRUE(server_.start(scratch_ / "xvfb.log", &why, screen_size_)) << why;
  server_.fill_desktop(kDesktop);
  // The display exists and the program does not run yet: here a test starts its window manager or
  // maps other windows. The clock rate and extra variables are read further down, so setting them
  // here still takes effect.
  before_launch();

  const fs::path runtime = scratch_ / "runtime";
  fs::create_directory(runtime);
  // Programs expect a runtime folder that only its owner can enter, and Qt complains about any
  // other.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  // Empty values remove inherited variables: LC_ALL and LC_MESSAGES would override LANG, and the
  // texts on the screen would then depend on the machine.
  std::map<std::string, std::string> env = {{"DISPLAY", server_.display_name()},
                                            {"XDG_RUNTIME_DIR", runtime.string()},
                                            {"QT_QPA_PLATFORM", "xcb"},
                                            {"LANG", "ja_JP.UTF-8"},
                                            {"LC_ALL", ""},
                                            {"LC_MESSAGES", ""},
                                            {"LANGUAGE", ""},
                                            {"WAYLAND_DISPLAY", ""}};
#ifdef NABELO_UNDER_WINE
  // Wine hands the whole environment to the program: Qt must pick its Windows platform.
  env["QT_QPA_PLATFORM"] = "";
#endif
  // After the defaults, so a test's own setting wins, also when it is an empty one that removes
  // the variable.
  for (const auto& [name, value] : extra_env_) env[name] = value;
  if (clock_rate_ != 1.0) {
    const auto faked = clock_rate_environment(clock_rate_);
    ASSERT_TRUE(faked.has_value()) << "libfaketime is missing (Debian package faketime)";
#ifdef NABELO_UNDER_WINE
    // Each process's faked clock starts at its own start: the wineserver, which times the
    // waits of every process, keeps the real one. Files keep their real times, or wine
    // takes the prefix for outdated.
    ASSERT_EQ(run_command({"wineserver", "-p"}, env), 0) << "wineserver did not start";
    env["NO_FAKE_STAT"] = "1";
#endif
    // insert() leaves existing entries as they are, so a variable the test set itself is not
    // replaced by the clock's.
    env.insert(faked->begin(), faked->end());
  }
  // Kept for relaunch() and start_another_copy(), which must run under the same conditions as the
  // first start.
  env_ = env;
  nabelo_ = Child(launch_command(binary.string()), env, folder_, scratch_ / "nabelo.log");
  wait_for_form1();
}

// Starts the program again in the same folder, so it finds the files that the first run left
// there. The old strip must be gone from the server first, or wait_for_form1() could take it for
// the new one.
void NabeloTest::relaunch() {
  nabelo_.stop();
  // The server drops a client's windows once it sees the connection closed.
  wait_until([&] { return !server_.find_window("Form1"); }, 5s);
  nabelo_ = Child(launch_command(program_.string()), env_, folder_, scratch_ / "nabelo.log");
  wait_for_form1();
}

void NabeloTest::wait_for_form1() {
  std::optional<WindowId> found;
  wait_until(
      [&] {
        server_.serve_requests();
        found = server_.find_window("Form1");
        // Also ends when the program has exited: a crash at start is then reported at once, with
        // its exit status, and not after 30 s.
        return found.has_value() || !nabelo_.running();
      },
      30s);
  ASSERT_TRUE(found.has_value()) << "no mapped window titled Form1; nabelo "
                                 << (nabelo_.running()
                                         ? "still runs"
                                         : "exited with " + std::to_string(*nabelo_.exit_status()));
  form1_ = *found;
  // A reparenting manager can map the strip in a frame it has not placed yet (kwin, on a
  // loaded machine): clicks and pictures wait for the place, which is never the origin.
  ASSERT_TRUE(wait_until([&] { return server_.geometry(form1_).topLeft() != QPoint(0, 0); }, 20s))
      << "the strip was never placed";
}

#ifdef NABELO_UNDER_WINE
// The Windows build: its deployed files copied into the folder, run by wine in a prefix of
// this test's own, made from the run's prepared one.
fs::path NabeloTest::install_program() {
  std::ifstream listing(NABELO_WINDOWS_DIR "/deployed.txt");
  std::string name;
  while (std::getline(listing, name)) {
    if (name.empty()) continue;
    // The listing may name files in subfolders, which have to exist before the copy.
    fs::create_directories((folder_ / name).parent_path());
    fs::copy_file(fs::path(NABELO_WINDOWS_DIR) / name, folder_ / name);
  }
  // Assertions that return cannot stand in a function with a result, so these are EXPECTs: they
  // mark the test as failed but do not stop SetUp.
  EXPECT_TRUE(fs::exists(folder_ / "nabelo.exe")) << "no nabelo.exe in " NABELO_WINDOWS_DIR "/deployed.txt";
  const fs::path prefix = scratch_ / "wine";
  fs::create_directory(prefix);
  EXPECT_EQ(run_command({NABELO_WINE_RUNNER, "--copy-prefix", NABELO_WINE_PREFIX, prefix.string()}, {}, 60s),
            0)
      << "cannot copy the wine prefix " NABELO_WINE_PREFIX;
  set_environment("WINEPREFIX", prefix.string());
  set_environment("WINEDEBUG", "-all");
  // An empty load order switches these two libraries off, so wine does not hold up the test with
  // an offer to install what they need.
  set_environment("WINEDLLOVERRIDES", "mscoree,mshtml=");
  return folder_ / "nabelo.exe";
}

std::vector<std::string> NabeloTest::launch_command(const std::string& binary) { return {"wine", binary}; }
#else
std::vector<std::string> NabeloTest::launch_command(const std::string& binary) { return {binary}; }

// Each test runs a copy in its own folder, so one test's files never meet another's.
fs::path NabeloTest::install_program() {
  const fs::path binary = folder_ / "nabelo";
  fs::copy_file(NABELO_BINARY, binary);
  fs::permissions(binary, fs::perms::owner_all, fs::perm_options::add);
  return binary;
}
#endif

// Also runs when SetUp gave up halfway, so each step copes with things that were never started.
// Clients go before the server they are connected to, and the log is printed before its folder is
// deleted.
void NabeloTest::TearDown() {
  nabelo_.stop();
#ifdef NABELO_UNDER_WINE
  // The prefix's own processes (wineserver, explorer, services) end with it.
  if (env_.contains("WINEPREFIX")) run_command({"wineserver", "-k"}, {{"WINEPREFIX", env_.at("WINEPREFIX")}});
#endif
  window_manager_.stop();
  server_.stop();
  if (HasFailure() && !scratch_.empty()) {
    const std::string log = read_whole(scratch_ / "nabelo.log");
    if (!log.empty()) std::cerr << "---- nabelo output\n" << log << "----\n";
  }
  // With an error code remove_all() does not throw: a leftover folder is no reason to fail the
  // test.
  std::error_code ignored;
  if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

// The names become part of the test names, where gtest accepts only letters, digits and
// underscores, and each must be different. They also name the manager's log file.
std::string name_of(WindowManager manager) {
  switch (manager) {
    case WindowManager::Bare: return "BareServer";
    case WindowManager::Openbox: return "Openbox";
    case WindowManager::Xfwm4: return "Xfwm4Composited";
    case WindowManager::Mutter: return "Mutter";
    case WindowManager::Kwin: return "Kwin";
    case WindowManager::Icewm: return "Icewm";
  }
  return "?";
}

void PrintTo(WindowManager manager, std::ostream* out) { *out << name_of(manager); }

void NabeloTest::start_window_manager(WindowManager manager) {
  if (manager == WindowManager::Bare) return;
  const fs::path log = scratch_ / (name_of(manager) + ".log");
  std::map<std::string, std::string> env = {{"DISPLAY", server_.display_name()}, {"NO_AT_BRIDGE", "1"}};
  std::vector<std::string> command;
  switch (manager) {
    case WindowManager::Bare: return;
    case WindowManager::Openbox: command = {"openbox", "--sm-disable"}; break;
    // xfwm4 reads its settings over a session bus of its own; no accessibility bus.
    case WindowManager::Xfwm4: command = {"xfwm4", "--compositor=on", "--sm-client-disable"}; break;
    case WindowManager::Mutter: command = {"mutter", "--x11", "--replace", "--sm-disable"}; break;
    case WindowManager::Kwin: command = {"kwin_x11", "--replace"}; break;
    case WindowManager::Icewm: command = {"icewm", "--replace"}; break;
  }
  // Xfwm4, mutter and kwin get a session bus that lives and dies with them, so they do not reach
  // the bus of the desktop on which the tests run.
  const bool own_bus = manager != WindowManager::Openbox && manager != WindowManager::Icewm;
  if (own_bus) command.insert(command.begin(), {"dbus-run-session", "--"});
  if (manager != WindowManager::Openbox && manager != WindowManager::Xfwm4) {
    // Settings, caches and sockets of their own: what one test's manager writes, no other
    // test's reads.
    const fs::path home = scratch_ / "wm-home";
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env.insert({{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_RUNTIME_DIR", (home / "runtime").string()}});
  }
  // Started as a group: with dbus-run-session in front, the manager is only a descendant of the
  // process we know, and stopping that one alone could leave it running.
  window_manager_ = Child(command, env, scratch_, log, -1, true);
  // The assertion leaves only this lambda, hence the check for a fatal failure after each step.
  const auto came_up = [&](const char* what, bool done) {
    ASSERT_TRUE(done) << name_of(manager) << " did not come up: " << what << "; its output:\n"
                      << read_whole(log);
  };
  came_up("no window manager owns the screen",
          wait_until(
              [&] {
                // Two signs are needed: the selection says that a manager has claimed the screen,
                // the property that it has published its support for the desktop hints that the
                // tests read.
                return server_.selection_owned("WM_S0") &&
                       !server_.cardinal_property(server_.root(), "_NET_SUPPORTING_WM_CHECK").empty();
              },
              30s));
  if (HasFatalFailure()) return;
  came_up("new windows get no frame", server_.wait_for_window_manager(30s));
  if (HasFatalFailure()) return;
  // kwin publishes no work area while no panel reserves a part of the screen.
  if (manager != WindowManager::Kwin)
    came_up(
        "no work area",
        wait_until([&] { return !server_.cardinal_property(server_.root(), "_NET_WORKAREA").empty(); }, 10s));
  if (HasFatalFailure()) return;
  // These three draw the screen through a compositor. Until it owns its selection, pictures of the
  // screen could still change for reasons other than the game.
  if (manager == WindowManager::Xfwm4 || manager == WindowManager::Mutter || manager == WindowManager::Kwin)
    came_up("it does not composite",
            wait_until([&] { return server_.selection_owned("_NET_WM_CM_S0"); }, 10s));
}

Child NabeloTest::start_another_copy(const std::string& log_name, const fs::path& other_folder) {
  return start_another_copy(log_name, other_folder, {});
}

Child NabeloTest::start_another_copy(const std::string& log_name, const fs::path& other_folder,
                                     const std::map<std::string, std::string>& changed) {
  // An empty folder means the test's own. Another folder must already contain the program under
  // the same file name.
  const fs::path where = other_folder.empty() ? folder_ : other_folder;
  std::map<std::string, std::string> env = env_;
  // Changes apply on top of the first copy's environment, and an empty value removes the variable.
  for (const auto& [name, value] : changed) env[name] = value;
  // Plainly started, whatever tool the test runs its own copy under.
  return Child(NabeloTest::launch_command((where / program_.filename()).string()), env, where,
               scratch_ / log_name);
}

std::optional<WindowId> NabeloTest::wait_for_popup() {
  std::optional<WindowId> popup;
  wait_until(
      [&] {
        // The windows come from the bottom up and each match replaces the one before, so the
        // topmost popup is returned, such as a submenu over its menu.
        for (const WindowId w : x().viewable_top_levels())
          if (is_popup(w)) popup = w;
        return popup.has_value();
      },
      20s);
  return popup;
}

bool NabeloTest::is_popup(WindowId window) {
  // A compositor's own override-redirect windows carry no process id: only a program's do.
  return window != form1() && x().override_redirect(window) && x().geometry(window).width() > 50 &&
         !x().cardinal_property(window, "_NET_WM_PID").empty();
}

bool NabeloTest::popup_open() {
  const std::vector<WindowId> all = x().viewable_top_levels();
  return std::any_of(all.begin(), all.end(), [&](WindowId w) { return is_popup(w); });
}

// Names no window: xdotool then sends the keys as if typed, and they go to whoever holds the
// keyboard, which is the open menu.
bool NabeloTest::keys_to_popup(const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"xdotool", "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run_command(argv, {{"DISPLAY", x().display_name()}}) == 0;
}

// Opens the menu with the right button over card 20 and works it by keys. Seeing the menu is not
// enough: keys sent before it has the keyboard would go elsewhere. Its assertions end only this
// function, so a caller goes on after a failure.
void NabeloTest::choose(const std::vector<std::string>& keys) {
  ASSERT_TRUE(click_at(card_middle(20), 3));
  const auto popup = wait_for_popup();
  ASSERT_TRUE(popup.has_value()) << "no popup menu";
#ifdef NABELO_UNDER_WINE
  // Wine takes no X grab for a popup: the keys go where the X focus is, so it is put there.
  ASSERT_TRUE(x().type_keys(*popup, keys));
#else
  // Keys reach the menu once it holds the keyboard.
  ASSERT_TRUE(wait_until([&] { return x().keyboard_grabbed(); }, 20s)) << "the menu never took the keyboard";
  ASSERT_TRUE(keys_to_popup(keys));
#endif
}

void NabeloTest::quit_during_a_game(const std::string& screenshot_suffix) {
  // Turning a card puts a game under way; it is this that makes the program ask before it quits.
  ASSERT_TRUE(click_at(card_middle(3)));
  choose({"Up", "Return"});  // the last item: quit
  const auto question = x().wait_for_window("Nabelo", 20s);
  ASSERT_TRUE(question.has_value()) << "no question asked";
  EXPECT_TRUE(carries_program_icon(x(), *question));
  if (!screenshot_suffix.empty())
    save_screenshot(x().screenshot(x().geometry(*question).adjusted(-10, -10, 10, 10)), screenshot_suffix);
  ASSERT_TRUE(x().type_keys(*question, {"Return"}));  // Yes is the default
}

// The position counts from the window's corner, and the strip is meant when no window is given.
// The place is looked up anew for each click, so a window that has moved is still hit.
bool NabeloTest::click_at(QPoint window_pos, int button, std::optional<WindowId> window) {
  return server_.click(server_.geometry(window.value_or(form1_)).topLeft() + window_pos, button);
}

fs::path NabeloTest::save_screenshot(const QImage& image, const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix + ".png";
  // Parameterised tests have slashes in their names, as in "Desktops/FrontTest", which would
  // otherwise be taken for folders.
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = NABELO_SCREENSHOT_DIR;
  fs::create_directories(dir);
  const fs::path path = dir / name;
  if (!image.save(QString::fromStdString(path.string()), "PNG")) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string NabeloTest::nabelo_output() const { return read_whole(scratch_ / "nabelo.log"); }

// No value means that there is no such file, which is different from an empty one.
std::optional<std::string> NabeloTest::read_file(const std::string& name_in_folder) const {
  const fs::path path = folder_ / name_in_folder;
  if (!fs::is_regular_file(path)) return std::nullopt;
  return read_whole(path);
}

}  // namespace e2e

// Stands outside the namespace because gtest looks for PrintTo in the namespace of the printed
// type, and Qt's types are in the global one.
void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << "x" << rect.height();
}

void PrintTo(const QRegion& region, std::ostream* out) {
  *out << "{";
  const char* separator = "";
  for (const QRect& rect : region) {
    *out << separator;
    PrintTo(rect, out);
    separator = ", ";
  }
  *out << "}";
}
