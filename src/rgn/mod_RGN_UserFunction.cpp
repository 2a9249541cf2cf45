#include "rgn/mod_RGN_UserFunction.h"

#include "forms/app.h"
#include "forms/numbers.h"
#include "win32/user.h"

namespace mod_RGN_UserFunction {

Units Units::of_screen() {
  const forms::TwipsPerPixel factors = forms::App::current().system().twips_per_pixel();
  return Units(factors.x, factors.y);
}

int32_t RGN_ToPixelX(double twips) { return Units::of_screen().pixels_x(twips); }
int32_t RGN_ToPixelY(double twips) { return Units::of_screen().pixels_y(twips); }
int32_t RGN_ToTwipX(double pixels) { return Units::of_screen().twips_x(pixels); }
int32_t RGN_ToTwipY(double pixels) { return Units::of_screen().twips_y(pixels); }

int32_t RGN_FullHeight() {
  const int64_t rows =
      int64_t{win32::GetSystemMetrics(win32::SM_CYFULLSCREEN)} + win32::GetSystemMetrics(win32::SM_CYCAPTION);
  return forms::round_to_int32(static_cast<double>(forms::App::current().TwipsPerPixelY()) *
                               static_cast<double>(rows));
}

}  // namespace mod_RGN_UserFunction
