// Times the first popup menu and the first message box of a process on the real window
// system: from the call to the window's first exposure. Run it on a display, in a Release
// build; `box` as the argument opens the message box first.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "real_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `open` (which blocks in its own loop) and closes the window `find` returns once it
// is exposed; the milliseconds in between.
double time_to_exposure(const std::function<void()>& open, const std::function<QWidget*()>& find) {
  const auto start = Clock::now();
  double elapsed = -1;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = find();
    if (w == nullptr || w->windowHandle() == nullptr || !w->windowHandle()->isExposed()) return;
    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    poll.stop();
    if (auto* dialog = qobject_cast<QDialog*>(w))
      dialog->accept();
    else
      w->close();
  });
  poll.start();
  open();
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  RealProgram program(argc, argv);
  forms::App& app = program.app;
  const bool box_first = argc > 1 && std::string(argv[1]) == "box";

  QTimer::singleShot(1000, [&] {  // a player's first move comes no sooner
    const auto open_menu = [&] {
      return time_to_exposure([&] { app.PopupMenu(program.form1, program.menu.mpop); },
                              [] { return QApplication::activePopupWidget(); });
    };
    const auto open_box = [&] {
      return time_to_exposure([&] { app.MsgBox("26:0であなたの勝ちです"); },
                              [] { return QApplication::activeModalWidget(); });
    };
    double first_menu = 0, first_box = 0, second_menu = 0, second_box = 0;
    if (box_first) {
      first_box = open_box();
      first_menu = open_menu();
    } else {
      first_menu = open_menu();
      first_box = open_box();
    }
    second_menu = open_menu();
    second_box = open_box();
    std::printf("%s first: menu %.1f ms, message box %.1f ms; again: menu %.1f ms, message box %.1f ms\n",
                box_first ? "box" : "menu", first_menu, first_box, second_menu, second_box);
    std::printf("first message box %.2f times a later one (goal 2.00); first menu %.2f times a later one\n",
                first_box / second_box, first_menu / second_menu);
    std::fflush(stdout);
    std::_Exit(0);
  });
  program.run();
  return 0;
}
