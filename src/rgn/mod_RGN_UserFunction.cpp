/*
 * Works out the desktop height in twips from the full-screen client rows plus a caption: (1000 +
 * 23) rows at 15 give 15345.
 */
#include "rgn/mod_RGN_UserFunction.h"

#include "forms/app.h"
#include "forms/numbers.h"
#include "win32/user.h"

namespace mod_RGN_UserFunction {

int32_t RGN_FullHeight() {
  // Widened before adding, so the int sum cannot overflow.
  const int64_t rows =
      int64_t{win32::GetSystemMetrics(win32::SM_CYFULLSCREEN)} + win32::GetSystemMetrics(win32::SM_CYCAPTION);
  return forms::round_to_int32(static_cast<double>(forms::App::current().TwipsPerPixelY()) *
                               static_cast<double>(rows));
}

}  // namespace mod_RGN_UserFunction
