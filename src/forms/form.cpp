/*
 * Keeps a form's place and size in twips and carries them over to a native window and a retained
 * back buffer. The setters also work before there is a window: they store the twips, and
 * create_window applies them through place. Drawing lands in the buffer, and changed then asks the
 * window system for one repaint until the window has shown it.
 */
#include "forms/form.h"

#include "forms/app.h"
#include "forms/numbers.h"
#include "win32/gdi.h"

namespace forms {

Form::Form(std::string name, FormDesign design)
    : name_(std::move(name)), design_(std::move(design)), width_(design_.width), height_(design_.height) {}

Form::~Form() {
  // The App may be gone before its forms are, so it is asked for without being required.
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
  // Needed for a form not loaded yet, where place returns before it reaches the buffer.
  resize_buffer();
  place();
}
void Form::SetHeight(int32_t twips) {
  height_ = twips;
  resize_buffer();
  place();
}

void Form::Cls() {
  buffer_.clear(win32::to_qcolor(BackColor));
  changed();
}

void Form::tell_changed() {
  // Cleared first, so further drawing makes no new request until the window sets it again.
  buffer_.log.shown = false;
  App::current().system().invalidate(hwnd_);
}

void Form::PaintPicture(const Picture& picture, float x, float y, win32::DWORD /*rop*/) {
  // Every picture here is painted with a plain copy.
  const QPoint at = to_pixels(QPoint(round_to_int32(x), round_to_int32(y)));
  // At density 1.5, pixel 10 starts at device pixel ceil(10.5 * 1.5) - 1 = 15.
  win32::DrawPicture(hdc_, device(at.x()), device(at.y()), picture);
  changed();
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
  // Hiding a form that isn't loaded doesn't load it, unlike Show.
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
                     .centred = design_.center_on_screen,
                     .icon = design_.icon,
                     .font = design_.font,
                     .controls = design_.controls};
  // These are the request's own copies: design_ stays in twips, so a later load converts afresh.
  for (ControlSpec& control : request.controls) {
    const QPoint size = to_pixels(QPoint(control.rect.width(), control.rect.height()));
    control.rect = QRect(to_pixels(control.rect.topLeft()), QSize(size.x(), size.y()));
    control.line = QLine(to_pixels(control.line.p1()), to_pixels(control.line.p2()));
  }
  buffer_.log.shown = true;  // a new window has been told nothing yet
  hwnd_ = system.create_window(request, &buffer_);
  hdc_ = win32::CreateImageDC(&buffer_);
  // Only after hwnd_ is set, since place does nothing for an unloaded form.
  place();
}

void Form::destroy_window(WindowSystem& system) {
  if (!loaded()) return;
  system.destroy_window(hwnd_);
  win32::DeleteDC(hdc_);
  // A zero handle is what makes loaded() false; the twips stay for the next create_window.
  hwnd_ = 0;
  hdc_ = 0;
  visible_ = false;
}

QPoint Form::to_pixels(QPoint twips) {
  // The factors in single precision, as TwipsPerPixelX and TwipsPerPixelY give them.
  const TwipsPerPixel factors = App::current().system().twips_per_pixel();
  const double x = static_cast<float>(factors.x), y = static_cast<float>(factors.y);
  return QPoint(round_to_int32(twips.x() / x), round_to_int32(twips.y() / y));
}

void Form::place() {
  if (!loaded()) return;
  resize_buffer();  // at a new density the buffer has other device pixels
  // A form's Left and Top count from the primary screen's corner, wherever the other
  // monitors put it on the desktop.
  WindowSystem& system = App::current().system();
  const QPoint origin = system.screen().geometry.topLeft();
  system.set_geometry(hwnd_, QRect(origin + to_pixels(QPoint(left_, top_)), pixels_));
}

void Form::resize_buffer() {
  const QPoint size = to_pixels(QPoint(width_, height_));
  // At least one pixel each way, even for a zero or negative size.
  const int w = std::max(1, size.x());
  const int h = std::max(1, size.y());
  App* app = App::current_or_null();
  const double density = app == nullptr ? 1 : app->system().device_pixel_ratio();
  // A mere move ends here and keeps what was drawn.
  if (pixels_ == QSize(w, h) && density_ == density && !buffer_.image.isNull()) return;
  pixels_ = QSize(w, h);
  density_ = density;
  // In device pixels, as the window's.
  buffer_.make(QSize(qRound(w * density), qRound(h * density)), win32::to_qcolor(BackColor));
}

}  // namespace forms
