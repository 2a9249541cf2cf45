#pragma once
// One top-level window of a form: paints the form's back buffer and forwards presses
// and close requests.

#include <QPushButton>
#include <QWidget>
#include <memory>
#include <vector>

#include "forms/back_buffer.h"
#include "forms/window_system.h"

namespace forms::qt {

class ServerCopy;

class FormWidget final : public QWidget {
 public:
  FormWidget(WindowId id, const WindowSpec& design, BackBuffer* back_buffer,
             const WindowSystem::Handlers* handlers);
  ~FormWidget() override;

  bool in_taskbar() const { return in_taskbar_; }
  bool framed() const { return fixed_frame_; }
  // Size and place of the inner area. A window manager places a frame by its outer corner:
  // a centred window moves again once its frame is known, so the whole is centred.
  void place(const QRect& inner);

  // The back buffer changed: what changed reaches the screen at the next show_changes.
  void mark_changed() { change_pending_ = true; }
  bool change_pending() const { return change_pending_; }
  // Repaints what was drawn differently on the back buffer since it was last shown, now;
  // only those rectangles go to the display server.
  void show_changes();
  // The outline in device pixels (empty: none, the whole rectangle shows); an outline equal
  // to the current one is not sent again.
  void set_outline(const QRegion& outline);

 protected:
  void paintEvent(QPaintEvent* event) override;
  QPaintEngine* paintEngine() const override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void add_control(const ControlSpec& control);
  QPoint frame_position() const;
  // Withdraws the window and maps it at the place asked.
  void map_again();
  // Whether the window manager has put its frame around the window.
  bool frame_known() const;

  const WindowId id_;
  BackBuffer* back_buffer_;
  const WindowSystem::Handlers* handlers_;
  const bool in_taskbar_;
  const bool centred_;
  const bool fixed_frame_;
  bool centring_ = false;            // shown, and not yet centred with its frame
  bool moved_while_mapped_ = false;  // until the window manager has answered the move
  QRect asked_;
  std::vector<ControlSpec> lines_;
  QPushButton* default_button_ = nullptr;
  DrawLog shown_;  // what was drawn on the back buffer as it was last handed to the screen
  bool change_pending_ = false;
  // Newly inside the outline since the last repaint, in device pixels; painted from the
  // server's copy, also what the copy lacks of the buffer.
  QRegion uncovered_;
  QRegion outline_;  // in device pixels; empty: none
  void apply_outline();
  QRect device_rect() const;
  // What the outline lets show, in device pixels; kept for the outline and the buffer's size.
  const QRegion& visible_area();
  QRegion visible_;
  QSize visible_size_;

  // A window of a back buffer alone is painted from a copy of its pixels on the display
  // server where the display takes them as they lie: a repaint puts what changed there and
  // copies it onto the window; whatever the display asks again is copied, with no pixels.
  // Null: the toolkit paints the window.
  const bool buffer_only_;
  std::unique_ptr<ServerCopy> server_copy_;
  void copy_of_buffer_size();
};

QFont to_qfont(const FontSpec& design, const QFont& base);

// For an event of a window that has no taskbar button: a minimising is undone at once, as
// nothing would bring the window back.
void keep_from_minimising(QWidget& window, const QEvent& event);

}  // namespace forms::qt
