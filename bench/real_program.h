#pragma once
// The program as main.cpp makes it, in-process, for probes that time it on a real display:
// the same connection settings, application-wide icon, window system and forms.

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "assets/pictures.h"
#include "dialogs/attach.h"
#include "forms/app.h"
#include "forms/qt/qt_window_system.h"
#include "forms/qt/x11.h"
#include "game/Form1.h"
#include "game/frmMenu.h"

class RealProgram {
 public:
  RealProgram(int& argc, char** argv) : application_(connect(argc), argv) {
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(QImage(assets::icon_xpm()))));
    dialogs::attach_to(form1, menu);
  }
  // Shows the strip and runs the message loop, as the program does.
  void run() { app.Run(form1); }

 private:
  static int& connect(int& argc) {
    forms::qt::before_connecting();
    return argc;
  }
  QApplication application_;

 public:
  forms::qt::QtWindowSystem system;
  forms::App app{system, "Nabelo"};
  frmMenu menu;
  Form1 form1{menu};
};
