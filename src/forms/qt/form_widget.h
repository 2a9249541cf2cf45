#pragma once
// One top-level window of a form: paints the form's back buffer and forwards presses
// and close requests.

#include <QWidget>
#include <functional>

#include "forms/window_system.h"

namespace forms::qt {

class FormWidget final : public QWidget {
 public:
  FormWidget(WindowId id, const WindowSpec& spec, const QImage* back_buffer, const WindowSystem::Handlers* handlers);

  // Called when the window is gone, so a modal loop on it can end.
  std::function<void()> on_destroyed;
  ~FormWidget() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  const WindowId id_;
  const QImage* back_buffer_;
  const WindowSystem::Handlers* handlers_;
};

}  // namespace forms::qt
