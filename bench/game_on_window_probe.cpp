// A whole game's repaints on a real window under X, in CPU time of the process: ours (the
// game's frames drawn again with Draw_strip on the program's own window) or the X floor (the
// floor's frame, one PutImage for each card that changed and one shape request a repaint, on
// a plain window). `ours` or `floor` as the argument (`bare`: plain Qt showing one window, for
// its memory); make bench runs both on a private Xvfb,
// also through a protocol logger, which counts the requests between the two marker atoms.

#include <unistd.h>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "floor.h"
#include "real_program.h"
#include "recorded_game.h"
#include "temp_folder.h"

// After every Qt header: Xlib's macros (Bool, Status, None) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string thread_name(const std::filesystem::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Until the threads the program starts for itself after start-up (they carry its name) have
// ended: the CPU time of the process is the repaints' alone. Qt names the threads it keeps.
void wait_for_own_threads_to_end() {
  const std::string self = std::to_string(getpid());
  const std::string name = thread_name("/proc/self/task/" + self);
  for (int tries = 0; tries < 500; ++tries) {
    bool others = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
      others |= task.path().filename() != self && thread_name(task.path()) == name;
    if (!others) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Every frame of one recorded game on the headless desktop.
std::vector<bench::Strip> recorded_frames() {
  const test::TempFolder folder;
  std::vector<bench::Strip> frames;
  bench::RecordedGame(folder.path().string()).play(&frames);
  return frames;
}

int ours(int argc, char** argv, const std::vector<bench::Strip>& frames) {
  RealProgram program(argc, argv);
  Form1& form = program.form1;
  QTimer::singleShot(300, [&] {
    wait_for_own_threads_to_end();
    Display* marker = XOpenDisplay(nullptr);  // the markers on a connection of their own
    XInternAtom(marker, "NABELO_BENCH_START", False);
    XSync(marker, False);
    const double start = cpu_seconds();
    for (const bench::Strip& frame : frames) {
      form.Card_state = frame.state;
      form.Card_value = frame.value;
      form.Draw_strip();
    }
    const double cpu = cpu_seconds() - start;
    XInternAtom(marker, "NABELO_BENCH_END", False);
    XSync(marker, False);
    std::printf("%.0f\n", cpu * 1e6);
    std::fflush(stdout);
    std::_Exit(0);
  });
  program.run();
  return 0;
}

int x_floor(const std::vector<bench::Strip>& frames) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window w =
      XCreateWindow(d, RootWindow(d, screen), 100, DisplayHeight(d, screen) - 20, 520, 20, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(d, w);
  const GC gc = XCreateGC(d, w, 0, nullptr);
  XSync(d, False);
  bench::Floor floor;
  const bench::Strip* previous = nullptr;
  Display* marker = XOpenDisplay(nullptr);  // the markers on a connection of their own, as for ours
  XInternAtom(marker, "NABELO_BENCH_START", False);
  XSync(marker, False);
  const double start = cpu_seconds();
  for (const bench::Strip& frame : frames) {
    const QRegion& outline = floor.repaint(frame);
    const QImage& now = floor.buffer();
    // One put-image for each card that changed, from the buffer in place; a taken card has
    // no pixels to send.
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(now.constBits())),
                                 now.width(), now.height(), 32, static_cast<int>(now.bytesPerLine()));
    for (int slot = 0; slot < bench::kSlots; ++slot) {
      const bool same = previous != nullptr && previous->state[slot] == frame.state[slot] &&
                        previous->value[slot] == frame.value[slot];
      if (same || frame.state[slot] == 3) continue;
      const int x = 9 * slot + 4 * (slot / 4) + 1;
      XPutImage(d, w, gc, image, x, 7, x, 7, 9, 13);
    }
    image->data = nullptr;
    XDestroyImage(image);
    previous = &frame;
    std::vector<XRectangle> rects;
    for (const QRect& r : outline)
      rects.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()),
                       static_cast<unsigned short>(r.width()), static_cast<unsigned short>(r.height())});
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
    XFlush(d);
  }
  const double cpu = cpu_seconds() - start;
  XSync(d, False);
  XInternAtom(marker, "NABELO_BENCH_END", False);
  XSync(marker, False);
  std::printf("%.0f\n", cpu * 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  const std::vector<bench::Strip> frames = [] {
    // The headless desktop records the game; the real one replays its frames.
    return recorded_frames();
  }();
  const std::string side = argc > 1 ? argv[1] : "ours";
  if (side == "floor") return x_floor(frames);
  if (side == "bare") {  // plain Qt showing one small window: what the program's memory is set beside
    QApplication application(argc, argv);
    QWidget window;
    window.resize(520, 20);
    window.show();
    return application.exec();
  }
  return ours(argc, argv, frames);
}
