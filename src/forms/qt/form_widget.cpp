#include "forms/qt/form_widget.h"

#include "forms/qt/x11.h"

#include <qpa/qplatformwindow.h>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace forms::qt {
namespace {

Qt::WindowFlags flags_for(const WindowSpec& design) {
  Qt::WindowFlags flags;
  if (design.border == Border::None) {
    flags = Qt::FramelessWindowHint;
#ifdef Q_OS_WIN
    // A tool window has no taskbar button on Windows. On X11 the skip-taskbar state does it,
    // and a manager maps a utility window below the focused one, as a palette of it.
    if (!design.in_taskbar) flags |= Qt::Tool;
#endif
  } else {
    // A fixed dialog frame: caption and close button, no minimise or maximise.
    flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
            Qt::MSWindowsFixedSizeDialogHint;
#ifdef Q_OS_WIN
    if (!design.in_taskbar) flags |= Qt::Tool;
#endif
  }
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

// The device pixels a rectangle of the geometry's pixels touches, and back.
QRect to_device(const QRect& r, double ratio) {
  if (ratio == 1) return r;
  const auto low = [ratio](int v) { return static_cast<int>(std::floor(v * ratio)); };
  const auto high = [ratio](int v) { return static_cast<int>(std::ceil(v * ratio)); };
  return QRect(QPoint(low(r.left()), low(r.top())),
               QPoint(high(r.right() + 1) - 1, high(r.bottom() + 1) - 1));
}
QRegion to_geometry(const QRegion& device, double ratio) {
  if (ratio == 1) return device;
  QRegion out;
  const auto low = [ratio](int v) { return static_cast<int>(std::floor(v / ratio)); };
  const auto high = [ratio](int v) { return static_cast<int>(std::ceil(v / ratio)); };
  for (const QRect& r : device)
    out +=
        QRect(QPoint(low(r.left()), low(r.top())), QPoint(high(r.right() + 1) - 1, high(r.bottom() + 1) - 1));
  return out;
}

// A line of width w covers w pixel rows (or columns) from its end points on.
void paint_line(QPainter& painter, const ControlSpec& line) {
  const QLine& l = line.line;
  if (l.dy() == 0)
    painter.fillRect(
        QRect(QPoint(std::min(l.x1(), l.x2()), l.y1()), QSize(std::abs(l.dx()) + 1, line.line_width)),
        line.colour);
  else if (l.dx() == 0)
    painter.fillRect(
        QRect(QPoint(l.x1(), std::min(l.y1(), l.y2())), QSize(line.line_width, std::abs(l.dy()) + 1)),
        line.colour);
  else {
    painter.setPen(QPen(line.colour, line.line_width));
    painter.drawLine(l);
  }
}

}  // namespace

FormWidget::FormWidget(WindowId id, const WindowSpec& design, BackBuffer* back_buffer,
                       const WindowSystem::Handlers* handlers)
    : QWidget(nullptr, flags_for(design)),
      id_(id),
      back_buffer_(back_buffer),
      handlers_(handlers),
      in_taskbar_(design.in_taskbar),
      centred_(design.centred),
      fixed_frame_(design.border == Border::FixedDialog),
      buffer_only_(back_buffer != nullptr && design.controls.empty()) {
  setWindowTitle(QString::fromStdString(design.title));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  if (!design.icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(design.icon)));
  if (!design.font.families.empty()) setFont(to_qfont(design.font, font()));
  for (const ControlSpec& control : design.controls) add_control(control);
}

FormWidget::~FormWidget() = default;

QFont to_qfont(const FontSpec& design, const QFont& base) {
  QFont font = base;
  QStringList families;
  for (const std::string& family : design.families) families << QString::fromStdString(family);
  font.setFamilies(families);
  font.setPointSizeF(design.point_size);
  font.setBold(design.bold);
  if (design.serif) font.setStyleHint(QFont::Serif);
  return font;
}

void FormWidget::add_control(const ControlSpec& control) {
  switch (control.kind) {
    case ControlSpec::Kind::Button: {
      auto* button = new QPushButton(QString::fromStdString(control.caption), this);
      button->setGeometry(control.rect);
      button->setAutoDefault(false);  // Enter presses the default button, wherever the focus is
      if (control.on_click)
        connect(button, &QPushButton::clicked, this, [click = control.on_click] { click(); });
      if (control.is_default) default_button_ = button;
      break;
    }
    case ControlSpec::Kind::Label: {
      auto* label = new QLabel(QString::fromStdString(control.caption), this);
      label->setGeometry(control.rect);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      if (!control.font.families.empty()) label->setFont(to_qfont(control.font, font()));
      break;
    }
    case ControlSpec::Kind::Image: {
      auto* image = new QLabel(this);
      image->setGeometry(control.rect);
      image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      image->setPixmap(QPixmap::fromImage(control.picture));
      break;
    }
    case ControlSpec::Kind::Line: lines_.push_back(control); break;
  }
}

void FormWidget::place(const QRect& inner) {
  moved_while_mapped_ = isVisible() && !centred_ && inner.topLeft() != asked_.topLeft();
  asked_ = inner;
  setFixedSize(inner.size());
  move(frame_position());
}

void FormWidget::map_again() {
  if (!isVisible() || pos() == asked_.topLeft()) return;
  hide();
  move(asked_.topLeft());
  if (!in_taskbar_) skip_taskbar(*this);
  show();
  if (!in_taskbar_) keep_skipping_taskbar(*this);
}

bool FormWidget::frame_known() const { return frameGeometry().size() != size(); }

QPoint FormWidget::frame_position() const {
  if (!centred_) return asked_.topLeft();
  const QSize frame = frameGeometry().size() - size();
  return asked_.topLeft() - QPoint(frame.width() / 2, frame.height() / 2);
}

bool FormWidget::event(QEvent* event) {
  // Qt makes a new native window when some flags change; each starts unmapped, which is
  // when the taskbar state has to be set.
  if (event->type() == QEvent::WinIdChange && !in_taskbar_ && internalWinId() != 0) {
    skip_taskbar(*this);
    // The strip maps at start-up, with no action of the player's in the program yet.
    if (!fixed_frame_) maps_as_started(*this);
  }
  // A new native window has no outline yet, nor a copy of its pixels on the server. Painted
  // from that copy, the window is painted on itself, not through the toolkit's buffer.
  if (event->type() == QEvent::WinIdChange) {
    if (!outline_.isEmpty()) apply_outline();
    if (buffer_only_) {
      server_copy_ = ServerCopy::for_window(*this);
      setAttribute(Qt::WA_PaintOnScreen, server_copy_ != nullptr);
    }
  }
  switch (event->type()) {
    case QEvent::Show:
      if (!outline_.isEmpty()) apply_outline();
      centring_ = centred_;
      if (fixed_frame_) fixed_dialog_frame(*this, true);
      break;
    case QEvent::Move:
      // The frame arrives with the window manager's move of the mapped window: centred
      // once it is known, the window is the player's to move.
      if (centring_ && isVisible() && frame_known()) {
        centring_ = false;
        if (pos() != frame_position()) move(frame_position());
      }
      // A manager may keep a moved window further from the screen's edge than it lets a newly
      // mapped one sit (xfwm4 keeps more of it on the screen than the strip is high): the
      // window is mapped again at the place asked, once for each refused move.
      if (moved_while_mapped_ && isVisible() && pos() != asked_.topLeft()) {
        moved_while_mapped_ = false;
        QMetaObject::invokeMethod(this, &FormWidget::map_again, Qt::QueuedConnection);
      }
      break;
    case QEvent::WindowStateChange:
      // A fixed dialog frame cannot be minimised, whatever buttons a window manager draws.
      if (fixed_frame_) keep_from_minimising(*this, *event);
      break;
    default: break;
  }
  return QWidget::event(event);
}

void keep_from_minimising(QWidget& window, const QEvent& event) {
  if (event.type() != QEvent::WindowStateChange || !(window.windowState() & Qt::WindowMinimized)) return;
  QMetaObject::invokeMethod(
      &window,
      [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        // The keyboard left with the minimise: Enter answers the window again.
        window.activateWindow();
      },
      Qt::QueuedConnection);
}

void FormWidget::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && default_button_ != nullptr) {
    default_button_->click();
    return;
  }
  if (event->key() == Qt::Key_Escape) return;  // no cancel button: Esc does nothing
  QWidget::keyPressEvent(event);
}

void FormWidget::show_changes() {
  change_pending_ = false;
  if (back_buffer_ == nullptr) return;
  if (server_copy_ != nullptr) {
    back_buffer_->log.shown = true;
    const QRegion changed = back_buffer_->log.changes_since(shown_);
    if (changed.isEmpty() && uncovered_.isEmpty()) return;  // all shown already
    if (!changed.isEmpty()) shown_ = back_buffer_->log;
    copy_of_buffer_size();
    if (!isVisible()) {
      uncovered_ += changed;  // the window's first expose shows it
      return;
    }
    // What the outline uncovered is put too: the copy may have had other pixels there, or none.
    const QRegion& visible = visible_area();
    const QRegion put = (changed | std::exchange(uncovered_, QRegion())) & visible;
    server_copy_->put(back_buffer_->image, put);
    server_copy_->show(put.boundingRect());
    return;
  }
  // What the outline uncovered is painted too: the window may not have painted it before.
  QRegion changed = back_buffer_->log.changes_since(shown_) | uncovered_;
  // Only what the outline shows goes to the display: the window has no mask of the
  // toolkit's own to cut the rest.
  if (!outline_.isEmpty()) changed &= outline_;
  shown_ = back_buffer_->log;
  back_buffer_->log.shown = true;
  uncovered_ = QRegion();
  if (!changed.isEmpty()) repaint(to_geometry(changed, devicePixelRatioF()));
}

QRect FormWidget::device_rect() const {
  if (back_buffer_ != nullptr) return back_buffer_->image.rect();
  return to_device(rect(), devicePixelRatioF());
}

const QRegion& FormWidget::visible_area() {
  if (visible_size_ != device_rect().size()) {
    visible_size_ = device_rect().size();
    visible_ = outline_.isEmpty() ? QRegion(device_rect()) : outline_ & device_rect();
  }
  return visible_;
}

void FormWidget::copy_of_buffer_size() {
  // A copy of another size (the window's, or the density's, changed) is made anew, empty.
  if (server_copy_->resize(back_buffer_->image.size())) uncovered_ = QRegion(device_rect());
}

void FormWidget::set_outline(const QRegion& outline) {
  if (outline == outline_) return;
  const QRegion before = visible_area();
  outline_ = outline;
  visible_ = outline.isEmpty() ? QRegion(device_rect()) : outline & device_rect();
  uncovered_ += visible_ - before;
  apply_outline();
}

void FormWidget::apply_outline() {
  // In device pixels, straight to the platform window: the widget's own mask is in the
  // geometry's pixels and scaled by the toolkit, which rounds each edge by itself, so at a
  // fractional scale it would cut into some cards and show gaps beside others.
  if (QWindow* window = windowHandle(); window != nullptr && window->handle() != nullptr)
    window->handle()->setMask(outline_);
}

QPaintEngine* FormWidget::paintEngine() const {
  return server_copy_ != nullptr ? nullptr : QWidget::paintEngine();
}

void FormWidget::paintEvent(QPaintEvent* event) {
  if (back_buffer_ == nullptr) return;
  const double ratio = devicePixelRatioF();
  QRegion area;
  for (const QRect& r : event->region()) area += to_device(r, ratio);
  if (!outline_.isEmpty()) area &= outline_;
  if (server_copy_ != nullptr) {
    // Answered from the server's copy: pixels go only where the copy never had them.
    copy_of_buffer_size();
    if (const QRegion lacking = uncovered_ & area; !lacking.isEmpty()) {
      server_copy_->put(back_buffer_->image, lacking);
      uncovered_ -= lacking;
    }
    server_copy_->show(area.boundingRect());
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);  // scaled pixel art stays crisp
  // Rectangle by rectangle of the outline, in device pixels: one blit under a complex clip
  // would hand the work to Qt's helper threads.
  for (const QRect& r : area)
    painter.drawImage(QRectF(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio),
                      back_buffer_->image, QRectF(r));
  for (const ControlSpec& line : lines_) paint_line(painter, line);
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
