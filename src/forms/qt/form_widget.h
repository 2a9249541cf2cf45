#pragma once
// One top-level window of a form: paints the form's back buffer and forwards presses
// and close requests.

#include <QPushButton>
#include <QWidget>
#include <vector>

#include "forms/window_system.h"

namespace forms::qt {

class FormWidget final : public QWidget {
 public:
  FormWidget(WindowId id, const WindowSpec& design, const QImage* back_buffer,
             const WindowSystem::Handlers* handlers);

  bool in_taskbar() const { return in_taskbar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void add_control(const ControlSpec& control);

  const WindowId id_;
  const QImage* back_buffer_;
  const WindowSystem::Handlers* handlers_;
  const bool in_taskbar_;
  std::vector<ControlSpec> lines_;
  QPushButton* default_button_ = nullptr;
};

QFont to_qfont(const FontSpec& design, const QFont& base);

}  // namespace forms::qt
