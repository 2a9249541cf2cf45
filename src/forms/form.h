#pragma once
// A form: a top-level window with twip coordinates, a free-text Tag, a retained back
// buffer and the events Load, MouseDown and QueryUnload.

#include <QImage>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "forms/back_buffer.h"
#include "forms/tag_text.h"
#include "forms/window_system.h"
#include "win32/types.h"

namespace forms {

class App;

// A press on device pixel j is told as pixel j / density rounded, so pixel p of a window's
// geometry takes the presses on device pixels ceil((p - 0.5) * density) up to
// ceil((p + 0.5) * density). A picture placed at pixel p starts so that its second pixel, the
// first of a card's outline, lands on the first of those of pixel p + 1: a scaled card then
// lies wholly in the pixels its presses are taken in.
inline int device_origin(int pixels, double density) {
  return density == 1 ? pixels : static_cast<int>(std::ceil((pixels + 0.5) * density - 1e-9)) - 1;
}

struct FormDesign {
  std::string caption;
  Border border = Border::None;
  bool show_in_taskbar = false;
  int32_t width = 4800;  // twips; the inner area for a form with a frame
  int32_t height = 3600;
  bool center_on_screen = false;  // placed at the centre each time it is shown
  QImage icon{};
  FontSpec font{};
  std::vector<ControlSpec> controls{};  // positions in twips, in tab order
};

// QueryUnload reasons
inline constexpr int16_t vbFormControlMenu = 0;
inline constexpr int16_t vbFormCode = 1;

class Form {
 public:
  Form(std::string name, FormDesign design);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }
  TagText Tag;
  win32::COLORREF BackColor = win32::kSystemColourFlag | win32::COLOR_BTNFACE;
  // Drawing always goes to the retained back buffer; the flag is kept for the callers.
  bool AutoRedraw = false;

  // Geometry in twips.
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t twips);
  void SetTop(int32_t twips);
  void SetWidth(int32_t twips);
  void SetHeight(int32_t twips);

  // Valid while the form is loaded; 0 otherwise.
  win32::HWND hwnd() const { return hwnd_; }
  win32::HDC hdc() const { return hdc_; }

  void Cls();
  // Draws picture with its top-left corner at (x, y) twips, at its own size, inside the
  // clipping region selected into hdc.
  void PaintPicture(const Picture& picture, float x, float y, win32::DWORD rop = win32::SRCCOPY);

  void Show();
  void Hide();
  // Moves the form to the centre of the screen when its design asks for that.
  void place_for_showing();
  bool Visible() const { return visible_; }

  bool loaded() const { return hwnd_ != 0; }
  bool closing() const { return closing_; }
  // Loads the form on its first use, as the toolkit does: a form comes into being hidden.
  Form& use();

  // In device pixels: the form's pixels times the density it was made for.
  const QImage& back_buffer() const { return buffer_.image; }
  double density() const { return density_; }
  // Where a picture placed at a pixel position of the form starts in its back buffer.
  int device(int pixels) const { return device_origin(pixels, density_); }
  // Something was drawn on the back buffer: the window shows it at the next processing of
  // events. Told once until the window has shown it.
  void changed() {
    if (loaded() && buffer_.log.shown) tell_changed();
  }

  std::function<void()> OnLoad;
  std::function<void(int16_t Button, int16_t Shift, float X, float Y)> OnMouseDown;
  std::function<void(int16_t& Cancel, int16_t UnloadMode)> OnQueryUnload;
  // The screen or its work area changed: a panel came, went or moved.
  std::function<void()> OnDesktopChange;

 private:
  friend class App;
  void create_window(WindowSystem& system);
  void destroy_window(WindowSystem& system);
  void tell_changed();
  static QPoint to_pixels(QPoint twips);
  void place();
  void resize_buffer();

  const std::string name_;
  const FormDesign design_;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_;
  int32_t height_;
  bool visible_ = false;
  bool closing_ = false;
  win32::HWND hwnd_ = 0;
  win32::HDC hdc_ = 0;
  BackBuffer buffer_;
  QSize pixels_;        // the form's size in pixels of its geometry
  double density_ = 1;  // device pixels per pixel of the back buffer
};

}  // namespace forms
