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
  // Size and place of the inner area. A window manager places a frame by its outer corner:
  // a centred window moves again once its frame is known, so the whole is centred.
  void place(const QRect& inner);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void add_control(const ControlSpec& control);
  QPoint frame_position() const;

  const WindowId id_;
  const QImage* back_buffer_;
  const WindowSystem::Handlers* handlers_;
  const bool in_taskbar_;
  const bool centred_;
  QRect asked_;
  std::vector<ControlSpec> lines_;
  QPushButton* default_button_ = nullptr;
};

QFont to_qfont(const FontSpec& design, const QFont& base);

}  // namespace forms::qt
