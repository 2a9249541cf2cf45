/*
 * Funnels the application's change of primary screen and three signals of that screen into one
 * callback, moving the per-screen connections whenever the primary screen changes.
 */
#include "forms/qt/desktop_watch.h"

#include <QGuiApplication>
#include <QScreen>

namespace forms::qt {

DesktopWatch::DesktopWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
    watch(screen);
    changed_();
  });
  // The signal tells only of later changes; the present screen is connected here, without running
  // changed_.
  watch(QGuiApplication::primaryScreen());
}

DesktopWatch::~DesktopWatch() = default;

void DesktopWatch::watch(QScreen* screen) {
  // A former primary screen that still exists would otherwise keep reporting; on the first call
  // the handles are empty and disconnect just returns false.
  disconnect(geometry_);
  disconnect(work_area_);
  disconnect(density_);
  if (screen == nullptr) return;
  geometry_ = connect(screen, &QScreen::geometryChanged, this, [this] { changed_(); });
  work_area_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { changed_(); });
  density_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { changed_(); });
}

}  // namespace forms::qt
