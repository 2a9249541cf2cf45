#pragma once
// Runs the real nabelo binary on a private Xvfb and looks at it the way a person would:
// windows, shapes, properties, pixels, clicks.

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
using WindowId = unsigned long;  // an X window id; X headers stay out of the tests

// Polls `done` until it returns true or `timeout` passes; true if it ever returned true.
bool wait_until(const std::function<bool()>& done, Millis timeout, Millis poll = 20ms);

// A launched program. Stops it (SIGTERM, then SIGKILL) when destroyed.
class Child {
 public:
  Child() = default;
  // Runs argv[0] (looked up on PATH) in `cwd` with the current environment plus `env`;
  // stdout and stderr go to `log`. `keep_fd` stays open in the child. With `own_group`, the
  // child leads a process group of its own, and stopping it stops everything it started.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::filesystem::path& cwd, const std::filesystem::path& log, int keep_fd = -1,
        bool own_group = false);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  bool running();
  // Exit code, or 128 + signal number if a signal ended it; nothing while it runs.
  std::optional<int> exit_status();
  std::optional<int> wait_for_exit(Millis timeout);
  void stop();
  // Ends it at once, as a crash would (SIGKILL).
  void kill();
  int pid() const { return pid_; }

 private:
  bool reap(bool block);
  void signal(int number);
  int pid_ = -1;
  bool own_group_ = false;
  std::optional<int> status_;
};

// Runs a helper command to completion (e.g. xdotool); its exit code, or -1 on timeout.
int run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                Millis timeout = 10s);

// Environment that makes a program's clock run `rate` times as fast as the real one (0.1: ten
// times slower) by preloading libfaketime; its sleeps and timers follow that clock. Nothing
// when libfaketime is not installed.
std::optional<std::map<std::string, std::string>> clock_rate_environment(double rate);

enum class ShapeKind { Bounding, Input };

// What manages the windows of a test's desktop: nothing (a bare server), openbox, xfwm4 with
// its compositor, mutter and kwin (both compositing, each on a session bus of its own), or
// icewm with its taskbar at the bottom.
enum class WindowManager { Bare, Openbox, Xfwm4, Mutter, Kwin, Icewm };
std::string name_of(WindowManager manager);
void PrintTo(WindowManager manager, std::ostream* out);

// A private X server with one client connection of our own.
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  // Starts Xvfb with one screen of `size` on a display it picks itself; false (with a
  // reason) if it did not come up.
  bool start(const std::filesystem::path& log, std::string* why, QSize size = {1024, 768});
  void stop();

  const std::string& display_name() const { return name_; }
  QSize screen_size() const;
  WindowId root() const;

  // Paints the desktop (root background) in one solid colour, also for a compositor.
  void fill_desktop(QRgb colour);

  // Viewable children of the root, bottom to top.
  std::vector<WindowId> viewable_top_levels();
  // The viewable windows with that title, topmost first: top-levels, or clients inside a
  // window manager's frames.
  std::optional<WindowId> find_window(const std::string& title);
  std::vector<WindowId> find_windows(const std::string& title);
  std::optional<WindowId> wait_for_window(const std::string& title, Millis timeout);

  // _NET_WM_NAME, falling back to WM_NAME; UTF-8 or Latin-1 bytes as stored.
  std::string title(WindowId window);
  QRect geometry(WindowId window);  // in root coordinates
  QRegion shape(WindowId window, ShapeKind kind);
  std::vector<std::string> atom_list_property(WindowId window, const std::string& property);
  std::vector<std::string> net_wm_state(WindowId window) {
    return atom_list_property(window, "_NET_WM_STATE");
  }
  // 32-bit items of a property of any type; empty when it is missing.
  std::vector<long> cardinal_property(WindowId window, const std::string& property);
  void set_cardinal_property(WindowId window, const std::string& property, const std::vector<long>& values);
  void set_atom_property(WindowId window, const std::string& property, const std::vector<std::string>& names);
  void set_string_property(WindowId window, const std::string& property, const std::string& text);
  // A plain top-level of one colour, not mapped yet, that takes the keyboard focus when given
  // it; it lives as long as this server.
  WindowId create_window(const QRect& rect, QRgb colour);
  // Clicks in `window`, a window of create_window(), as the player does in another program's
  // window, which notes the click's time as its _NET_WM_USER_TIME the way toolkits do; false
  // if the click did not reach it within a few seconds.
  bool click_in_own_window(WindowId window, QPoint root_pos);
  // The window that has the keyboard focus.
  WindowId focus();
  // Whether `window`'s top-level (its frame, where it has one) lies above `other`'s.
  bool above(WindowId window, WindowId other);
  // Whether `window` was minimised: WM_STATE iconic.
  bool iconic(WindowId window);
  // Starts noting the startup notification messages that clients send to the desktop (what
  // a launcher's feedback follows); startup_messages() gives the whole ones noted since.
  void watch_startup_messages();
  std::vector<std::string> startup_messages();
  void map(WindowId window);
  void unmap(WindowId window);
  // Asks the window manager to minimise a client window, as its title bar's button does, and
  // watches it: whether it was taken off the screen within `timeout`, and whether it came
  // back within `timeout` after that.
  struct Minimised {
    bool hidden = false;
    bool back = false;
  };
  Minimised minimise(WindowId window, Millis timeout);
  // Only the request; some managers keep a minimised window mapped (see iconic()).
  void ask_to_minimise(WindowId window);
  // The top-level that holds `window`: itself, or the frame a window manager put around it.
  WindowId top_level_of(WindowId window);
  bool override_redirect(WindowId window);

  QImage screenshot();                   // the whole root window as the viewer sees it, RGB32
  QImage screenshot(const QRect& area);  // part of it, in root coordinates; cheap enough to poll
  // The top-level that takes the pointer at `root_pos` (the root itself where input falls
  // through). Moves the pointer there without clicking.
  WindowId window_under(QPoint root_pos);
  // Moves the pointer there and clicks `button` with xdotool; false if xdotool failed.
  bool click(QPoint root_pos, int button = 1);
  // The same through XTEST on our own connection: no helper process, no pause.
  void click_now(QPoint root_pos, int button = 1);
  // Gives `window` the keyboard focus and presses one key (a keysym name) through XTEST.
  void press_key_now(WindowId window, const std::string& key);
  // Gives `window` the keyboard focus and types `keys` (xdotool key names, e.g. "Return").
  bool type_keys(WindowId window, const std::vector<std::string>& keys);
  // True once a window manager frames newly mapped windows: it maps a window of its own
  // until one is framed (a manager that is still starting can leave a map unanswered).
  bool wait_for_window_manager(Millis timeout);
  // Splits the screen into monitors, the one at `primary` primary; called again, it changes
  // them by their place in the list. Xvfb keeps monitors only while the client that made them
  // is connected: ours is, for the server's whole life.
  void set_monitors(const std::vector<QRect>& monitors, std::size_t primary = 0);
  // Returns once the server has handled what every client sent it before the call and sent
  // out what that caused: two round trips, as a round's reply may leave before its events.
  void sync();
  // What the server did to a window, in its order: moved it (to `position`) or changed its outline.
  struct Change {
    enum Kind { Moved, Shaped } kind;
    QPoint position;
  };
  // Starts noting the moves and outline changes of `window`, a top-level on a bare server.
  void watch(WindowId window);
  // What happened to a watched window since watch() or the call before, oldest first.
  std::vector<Change> changes(WindowId window);
  // Whether some client owns the selection `name` (a compositor owns _NET_WM_CM_S0).
  bool selection_owned(const std::string& name);
  // Whether some client holds the keyboard grab (an open popup menu does).
  bool keyboard_grabbed();

  // Acts as a window manager would: catches each map request, notes the window's
  // _NET_WM_STATE at that moment and maps the window. Call before the client starts.
  void intercept_maps();
  // Handles pending requests caught by intercept_maps(); wait_for_window() calls it.
  void serve_requests();
  const std::map<WindowId, std::vector<std::string>>& state_when_mapped() const { return state_when_mapped_; }

 private:
  _XDisplay* display_ = nullptr;
  std::string name_;
  Child xvfb_;
  int shape_event_base_ = 0;
  bool intercepting_ = false;
  std::string startup_message_;  // a message still coming in
  std::map<WindowId, std::vector<std::string>> state_when_mapped_;
};

// The line ending of a record file the program makes: the Windows build writes CRLF.
#ifdef NABELO_UNDER_WINE
inline constexpr const char* kRecordLineEnd = "\r\n";
#else
inline constexpr const char* kRecordLineEnd = "\n";
#endif

// Pixel colour without alpha, for comparing with qRgb(...) & 0xFFFFFF.
inline QRgb rgb_at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

// The pixels of the rectangle `area` where `wanted(x, y)` holds, gathered into row runs.
QRegion pixels_where(const QRect& area, const std::function<bool(int x, int y)>& wanted);

// Same pixels; QRegion's == also compares how the rectangles are split.
inline bool same_region(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

// Where `actual` differs from `expected` (both in the same coordinates), for failure messages.
std::string describe_region_difference(const QRegion& expected, const QRegion& actual);

// Whether `window` hands the desktop the program icon (src/assets/icon.xpm) in its
// _NET_WM_ICON, at the picture's own 32 x 32 pixels.
bool carries_program_icon(XServer& x, WindowId window);

// Whether slot's whole card shows on the strip and is not its back: face up.
bool shows_face_up(XServer& x, WindowId strip, int slot);
// Whether the screen shows slot's card back, pixel for pixel, where the strip has it: the
// strip is on top there and drawn (a compositor shows it a moment after the map).
bool shows_card_back(XServer& x, WindowId strip, int slot);

// One nabelo run: its own X server, a desktop of kDesktop colour, the binary copied into
// a fresh folder and started there; SetUp waits for the mapped "Form1" window.
class NabeloTest : public ::testing::Test {
 protected:
  static constexpr QRgb kDesktop = 0x5A2D82;  // no card picture uses it

  void SetUp() override;
  void TearDown() override;
  // Puts the program in place and returns the path to start; by default a copy of the built
  // binary in folder(). Runs before the X server starts.
  virtual std::filesystem::path install_program();
  // For tests that must watch the start-up itself: runs before nabelo starts.
  virtual void before_launch() {}
  // The Xvfb screen's size; call from the constructor.
  void use_screen(QSize size) { screen_size_ = size; }
  // One more variable for nabelo's environment ("" removes it); call from before_launch().
  void set_environment(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  // Starts a window manager and waits until it owns the screen's manager selection, frames
  // new windows and keeps a work area (and composites, where it does); call from
  // before_launch(). It ends with the test, with everything it started.
  void start_window_manager(WindowManager manager = WindowManager::Openbox);
  // Starts one more nabelo with the same environment: the same copy, or the one in `other_folder`.
  Child start_another_copy(const std::string& log_name, const std::filesystem::path& other_folder = {});
  // The same with some variables of its environment set otherwise.
  Child start_another_copy(const std::string& log_name, const std::filesystem::path& other_folder,
                           const std::map<std::string, std::string>& changed);
  // The command that starts nabelo (`binary`); a test may run it under a tool instead.
  virtual std::vector<std::string> launch_command(const std::string& binary);
  // Runs nabelo's clock `rate` times as fast as the real one; call from before_launch().
  void set_clock_rate(double rate) { clock_rate_ = rate; }
  // How long `duration` of nabelo's clock lasts for the test.
  Millis real_time(Millis duration) const {
    return Millis(static_cast<Millis::rep>(static_cast<double>(duration.count()) / clock_rate_));
  }

  XServer& x() { return server_; }
  WindowId form1() const { return form1_; }
  const std::filesystem::path& folder() const { return folder_; }  // holds the nabelo copy

  QRect form1_geometry() { return server_.geometry(form1_); }
  // Clicks at a pixel given relative to the top-left corner of `window` (form1 by default).
  bool click_at(QPoint window_pos, int button = 1, std::optional<WindowId> window = std::nullopt);
  // Writes `image` as <screenshot dir>/<suite>.<test><suffix>.png; returns the path.
  std::filesystem::path save_screenshot(const QImage& image, const std::string& suffix = "");
  std::optional<std::string> read_file(const std::string& name_in_folder) const;
  std::optional<int> wait_for_exit(Millis timeout) { return nabelo_.wait_for_exit(timeout); }
  bool nabelo_running() { return nabelo_.running(); }
  void kill_nabelo() { nabelo_.kill(); }
  // Stops nabelo if it runs and starts it again in the same folder, on the same server.
  void relaunch();
  // What nabelo has written to stdout and stderr so far.
  std::string nabelo_output() const;
  // The process started by launch_command().
  int launched_pid() const { return nabelo_.pid(); }
  const std::filesystem::path& scratch() const { return scratch_; }  // logs

  // The middle of slot s's card, in window coordinates.
  static QPoint card_middle(int slot) { return QPoint(9 * slot + 4 * (slot / 4) + 5, 13); }
  // Whether `window` is a popup menu: a program's viewable override-redirect top-level other
  // than the strip.
  bool is_popup(WindowId window);
  // The popup menu: a new viewable top-level that is neither the strip nor the desktop.
  std::optional<WindowId> wait_for_popup();
  bool popup_open();
  // Keys to the open popup, which holds the keyboard grab.
  bool keys_to_popup(const std::vector<std::string>& keys);
  // Opens the menu with a right press on a card and picks an item by the keyboard: Down
  // from the top (separators are skipped), Up from the bottom.
  void choose(const std::vector<std::string>& keys);
  // A left press on a card, then quitting through the menu, answered Yes: one loss more in
  // the file, and the end. The question carries the program icon; with a suffix, it is
  // pictured too.
  void quit_during_a_game(const std::string& screenshot_suffix = "");

 private:
  // Waits for nabelo's mapped Form1 and takes it as form1().
  void wait_for_form1();

  std::filesystem::path scratch_;  // logs; parent of folder_
  std::filesystem::path folder_;
  std::filesystem::path program_;  // what install_program() returned
  XServer server_;
  Child window_manager_;
  Child nabelo_;
  QSize screen_size_{1024, 768};
  std::map<std::string, std::string> extra_env_;
  std::map<std::string, std::string> env_;
  WindowId form1_ = 0;
  double clock_rate_ = 1.0;
};

}  // namespace e2e

// Readable values in gtest failure messages.
void PrintTo(const QRect& rect, std::ostream* out);
void PrintTo(const QRegion& region, std::ostream* out);
