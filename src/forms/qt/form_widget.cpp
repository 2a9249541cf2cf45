#include "forms/qt/form_widget.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace forms::qt {
namespace {

Qt::WindowFlags flags_for(const WindowSpec& spec) {
  Qt::WindowFlags flags;
  if (spec.border == Border::None) {
    flags = Qt::FramelessWindowHint;
  } else {
    // A fixed dialog frame: caption and close button, no minimise or maximise.
    flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
            Qt::MSWindowsFixedSizeDialogHint;
  }
  // A tool window has no taskbar button on Windows; on X11 the skip-taskbar state does it.
  if (!spec.in_taskbar) flags |= Qt::Tool;
  return flags;
}

int16_t button_code(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

int16_t shift_code(Qt::KeyboardModifiers modifiers) {
  int16_t shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= 1;
  if (modifiers & Qt::ControlModifier) shift |= 2;
  if (modifiers & Qt::AltModifier) shift |= 4;
  return shift;
}

}  // namespace

FormWidget::FormWidget(WindowId id, const WindowSpec& spec, const QImage* back_buffer,
                       const WindowSystem::Handlers* handlers)
    : QWidget(nullptr, flags_for(spec)), id_(id), back_buffer_(back_buffer), handlers_(handlers) {
  setWindowTitle(QString::fromStdString(spec.title));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

FormWidget::~FormWidget() {
  if (on_destroyed) on_destroyed();
}

void FormWidget::paintEvent(QPaintEvent* /*event*/) {
  if (back_buffer_ == nullptr) return;
  QPainter painter(this);
  painter.drawImage(0, 0, *back_buffer_);
}

void FormWidget::mousePressEvent(QMouseEvent* event) {
  // A double click's second press arrives here too, through the default double-click handler.
  const int16_t button = button_code(event->button());
  if (button == 0 || !handlers_->press) return;
  const QPointF p = event->position();
  handlers_->press({id_, button, shift_code(event->modifiers()), p.x(), p.y()});
}

void FormWidget::closeEvent(QCloseEvent* event) {
  // The form decides: its close handler runs, and the window goes when the form unloads.
  event->ignore();
  if (handlers_->close) handlers_->close({id_});
}

}  // namespace forms::qt
