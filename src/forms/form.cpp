#include "forms/form.h"

#include "forms/app.h"
#include "forms/numbers.h"
#include "win32/gdi.h"

namespace forms {

Form::Form(std::string name, FormDesign design)
    : name_(std::move(name)), design_(std::move(design)), width_(design_.width), height_(design_.height) {}

Form::~Form() {
  if (App* app = App::current_or_null(); app != nullptr && loaded()) app->forget(*this);
}

void Form::SetLeft(int32_t twips) {
  left_ = twips;
  place();
}
void Form::SetTop(int32_t twips) {
  top_ = twips;
  place();
}
void Form::SetWidth(int32_t twips) {
  width_ = twips;
  resize_buffer();
  place();
}
void Form::SetHeight(int32_t twips) {
  height_ = twips;
  resize_buffer();
  place();
}

void Form::Cls() {
  back_buffer_.fill(win32::to_qcolor(BackColor));
  if (loaded()) App::current().system().invalidate(hwnd_);
}

void Form::PaintPicture(const QImage& picture, float x, float y, win32::DWORD /*rop*/) {
  // Every picture here is painted with a plain copy.
  App& app = App::current();
  win32::DrawPicture(hdc_, round_to_int32(x / app.TwipsPerPixelX()),
                     round_to_int32(y / app.TwipsPerPixelY()), picture);
  if (loaded()) app.system().invalidate(hwnd_);
}

void Form::place_for_showing() {
  if (!design_.center_on_screen) return;
  const App& app = App::current();
  SetLeft((app.ScreenWidth() - width_) / 2);
  SetTop((app.ScreenHeight() - height_) / 2);
}

void Form::Show() {
  use();
  place_for_showing();
  visible_ = true;
  App::current().system().set_visible(hwnd_, true);
}

void Form::Hide() {
  visible_ = false;
  if (loaded()) App::current().system().set_visible(hwnd_, false);
}

Form& Form::use() {
  App::current().Load(*this);
  return *this;
}

void Form::create_window(WindowSystem& system) {
  resize_buffer();
  WindowSpec request{.title = design_.caption,
                  .border = design_.border,
                  .in_taskbar = design_.show_in_taskbar,
                  .icon = design_.icon,
                  .font = design_.font,
                  .controls = design_.controls};
  const App& app = App::current();
  const double fx = app.TwipsPerPixelX();
  const double fy = app.TwipsPerPixelY();
  const auto px = [fx, fy](QPoint twips) {
    return QPoint(round_to_int32(twips.x() / fx), round_to_int32(twips.y() / fy));
  };
  for (ControlSpec& control : request.controls) {
    const QPoint size = px(QPoint(control.rect.width(), control.rect.height()));
    control.rect = QRect(px(control.rect.topLeft()), QSize(size.x(), size.y()));
    control.line = QLine(px(control.line.p1()), px(control.line.p2()));
  }
  hwnd_ = system.create_window(request, &back_buffer_);
  hdc_ = win32::CreateImageDC(&back_buffer_);
  place();
}

void Form::destroy_window(WindowSystem& system) {
  if (!loaded()) return;
  system.destroy_window(hwnd_);
  win32::DeleteDC(hdc_);
  hwnd_ = 0;
  hdc_ = 0;
  visible_ = false;
}

void Form::place() {
  if (!loaded()) return;
  App& app = App::current();
  const double fx = app.TwipsPerPixelX();
  const double fy = app.TwipsPerPixelY();
  app.system().set_geometry(hwnd_, QRect(round_to_int32(left_ / fx), round_to_int32(top_ / fy),
                                         back_buffer_.width(), back_buffer_.height()));
}

void Form::resize_buffer() {
  const App& app = App::current();
  const int w = std::max(1, round_to_int32(width_ / app.TwipsPerPixelX()));
  const int h = std::max(1, round_to_int32(height_ / app.TwipsPerPixelY()));
  if (back_buffer_.width() == w && back_buffer_.height() == h) return;
  // Assigned in place: the device context keeps pointing at this object.
  back_buffer_ = QImage(w, h, QImage::Format_RGB32);
  back_buffer_.fill(win32::to_qcolor(BackColor));
}

}  // namespace forms
