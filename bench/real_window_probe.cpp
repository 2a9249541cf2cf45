// What one repaint of the strip costs on the real window system, in CPU time of the whole
// process: all cards face down and unchanged, and one card turning over and back. Run it
// on a display (make bench runs it on a private Xvfb), in a Release build.

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "game/Form1.h"
#include "real_program.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Microseconds of CPU per Draw_strip, `change` running before each.
template <class Change>
double per_repaint(Form1& form, Change change) {
  constexpr int kRepaints = 400;
  const double start = cpu_seconds();
  for (int i = 0; i < kRepaints; ++i) {
    change(i);
    form.Draw_strip();
  }
  return (cpu_seconds() - start) * 1e6 / kRepaints;
}

}  // namespace

int main(int argc, char** argv) {
  RealProgram program(argc, argv);
  Form1& form1 = program.form1;

  QTimer::singleShot(300, [&] {
    per_repaint(form1, [](int) {});  // what start-up left to do is done first
    const double same = per_repaint(form1, [](int) {});
    const double one_card =
        per_repaint(form1, [&](int i) { form1.Card_state[7] = i % 2 == 0 ? kTurning : kFaceDown; });
    std::printf("real window: Draw_strip %.1f us CPU unchanged, %.1f us CPU with one card turning\n", same,
                one_card);
    std::fflush(stdout);
    std::_Exit(0);
  });
  program.run();
  return 0;
}
