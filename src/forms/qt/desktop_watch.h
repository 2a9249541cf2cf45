#pragma once
// Watches the desktop for what moves the strip's place: the primary screen changing,
// its size, its work area (a panel that comes, goes, grows or moves) or its density.

#include <QMetaObject>
#include <QObject>
#include <functional>

class QScreen;

namespace forms::qt {

class DesktopWatch final : public QObject {
 public:
  // changed runs on each change, from inside event processing. A QGuiApplication must exist.
  explicit DesktopWatch(std::function<void()> changed);
  ~DesktopWatch() override;

 private:
  void watch(QScreen* screen);

  std::function<void()> changed_;
  QMetaObject::Connection geometry_;
  QMetaObject::Connection work_area_;
  QMetaObject::Connection density_;
};

}  // namespace forms::qt
