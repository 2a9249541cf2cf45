#pragma once
// The facade of the shaped-window toolkit: what the game calls. It passes its arguments
// on unchanged to the machinery, and works out the unit conversions and the full-screen
// height itself.

#include <optional>
#include <type_traits>

#include "forms/app.h"
#include "forms/form.h"
#include "forms/numbers.h"
#include "rgn/mod_RGN_Proc.h"

namespace mod_RGN_UserFunction {

// The four conversions below, with the screen's factors taken once: for a caller that
// converts several numbers in one go.
class Units {
 public:
  static Units of_screen() { return Units(forms::App::current().system().screen()); }
  explicit Units(const forms::ScreenInfo& screen)
      : factor_x_(static_cast<float>(screen.twips_per_pixel_x)),
        factor_y_(static_cast<float>(screen.twips_per_pixel_y)) {}
  int32_t pixels_x(double twips) const { return to_pixels(twips, factor_x_); }
  int32_t pixels_y(double twips) const { return to_pixels(twips, factor_y_); }
  int32_t twips_x(double pixels) const { return forms::round_to_int32(factor_x_ * pixels); }
  int32_t twips_y(double pixels) const { return forms::round_to_int32(factor_y_ * pixels); }

 private:
  static int32_t to_pixels(double twips, double factor) {
    const int32_t divisor = forms::round_to_int32(factor);
    return divisor == 0 ? 0 : forms::round_to_int32(twips) / divisor;  // truncated toward zero
  }
  double factor_x_, factor_y_;  // as the screen has them, in single precision
};

// Pixels from twips: round(v) / round(factor), truncated toward zero.
inline int32_t RGN_ToPixelX(double twips) { return Units::of_screen().pixels_x(twips); }
inline int32_t RGN_ToPixelY(double twips) { return Units::of_screen().pixels_y(twips); }
// Twips from pixels: round(factor * v). Inline, as the strip converts two lengths a slot.
inline int32_t RGN_ToTwipX(double pixels) { return Units::of_screen().twips_x(pixels); }
inline int32_t RGN_ToTwipY(double pixels) { return Units::of_screen().twips_y(pixels); }
// The bottom of the usable desktop, in twips.
int32_t RGN_FullHeight();

inline void RGN_Init(forms::Form& canvas, double mode, int32_t width = -1, int32_t height = -1) {
  mod_RGN_Proc::RGN_Init(canvas, mode, width, height);
}

// x and y are in-out, as by reference: a caller's variables (of any number type)
// receive the snapped position; a value passed as an expression just loses it.
template <class X, class Y>
void RGN_Draw(double shape, forms::Form& canvas, X&& x, Y&& y, std::optional<win32::COLORREF> colour = {}) {
  double dx = static_cast<double>(x);
  double dy = static_cast<double>(y);
  mod_RGN_Proc::RGN_Draw(shape, canvas, dx, dy, colour);
  using XT = std::remove_reference_t<X>;
  using YT = std::remove_reference_t<Y>;
  if constexpr (std::is_lvalue_reference_v<X> && !std::is_const_v<XT>) x = static_cast<XT>(dx);
  if constexpr (std::is_lvalue_reference_v<Y> && !std::is_const_v<YT>) y = static_cast<YT>(dy);
}

inline void RGN_Apply(forms::Form& canvas) { mod_RGN_Proc::RGN_Apply(canvas); }

inline void RGN_Wait(double ms) { mod_RGN_Proc::RGN_Wait(ms); }
inline void RGN_UnloadOthers(const std::string& name) { mod_RGN_Proc::RGN_UnloadOthers(name); }
inline std::string RGN_ReadIni(const std::string& section, const std::string& key,
                               bool* unreadable = nullptr) {
  return mod_RGN_Proc::RGN_ReadIni(section, key, unreadable);
}
inline int RGN_WriteIni(const std::string& section, const std::string& key, const std::string& value) {
  return mod_RGN_Proc::RGN_WriteIni(section, key, value);
}

}  // namespace mod_RGN_UserFunction
