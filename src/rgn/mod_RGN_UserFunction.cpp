#include "rgn/mod_RGN_UserFunction.h"

#include "forms/app.h"
#include "forms/numbers.h"
#include "win32/user.h"

namespace mod_RGN_UserFunction {
namespace {

int32_t to_pixels(double twips, float factor) {
  const int32_t divisor = forms::round_to_int32(factor);
  if (divisor == 0) return 0;
  return forms::round_to_int32(twips) / divisor;  // C++ division truncates toward zero
}

int32_t to_twips(double pixels, float factor) {
  return forms::round_to_int32(static_cast<double>(factor) * pixels);
}

}  // namespace

int32_t RGN_ToPixelX(double twips) { return to_pixels(twips, forms::App::current().TwipsPerPixelX()); }
int32_t RGN_ToPixelY(double twips) { return to_pixels(twips, forms::App::current().TwipsPerPixelY()); }
int32_t RGN_ToTwipX(double pixels) { return to_twips(pixels, forms::App::current().TwipsPerPixelX()); }
int32_t RGN_ToTwipY(double pixels) { return to_twips(pixels, forms::App::current().TwipsPerPixelY()); }

int32_t RGN_FullHeight() {
  const int64_t rows =
      int64_t{win32::GetSystemMetrics(win32::SM_CYFULLSCREEN)} + win32::GetSystemMetrics(win32::SM_CYCAPTION);
  return forms::round_to_int32(static_cast<double>(forms::App::current().TwipsPerPixelY()) *
                               static_cast<double>(rows));
}

}  // namespace mod_RGN_UserFunction
