// The toolkit's own stand-ins in one file with the platform's headers: the platform's
// macros give way to them, and they keep the platform's values.

#include <windows.h>

namespace platform {
// The platform's values are taken here, while windows.h is the one header read so far; the headers
// included further down make these macros give way, and the names would no longer give the
// platform's values.
constexpr int kRgnOr = RGN_OR;
constexpr int kError = ERROR;
constexpr int kNullRegion = NULLREGION;
constexpr int kComplexRegion = COMPLEXREGION;
constexpr int kCyFullScreen = SM_CYFULLSCREEN;
constexpr int kCyCaption = SM_CYCAPTION;
constexpr unsigned kNoMoveNoSize = SWP_NOMOVE | SWP_NOSIZE;
constexpr unsigned long kSrcCopy = SRCCOPY;
constexpr int kWindowText = COLOR_WINDOWTEXT;
constexpr int kBtnFace = COLOR_BTNFACE;
constexpr unsigned kRectangles = RDH_RECTANGLES;
constexpr int kTrue = TRUE;
}  // namespace platform

#include <gtest/gtest.h>

#include "dialogs/attach.h"
#include "dialogs/frm_Version.h"
#include "forms/app.h"
#include "forms/sim/sim_window_system.h"
#include "game/Form1.h"
#include "game/frmMenu.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "win32/gdi.h"
#include "win32/profile.h"
#include "win32/user.h"

// Each line checks two things. Were the macro still defined, it would replace the name after
// win32:: and the line would not compile; once it is gone, the values are compared.
static_assert(win32::RGN_OR == platform::kRgnOr);
static_assert(win32::ERROR == platform::kError);
static_assert(win32::NULLREGION == platform::kNullRegion);
static_assert(win32::COMPLEXREGION == platform::kComplexRegion);
static_assert(win32::SM_CYFULLSCREEN == platform::kCyFullScreen);
static_assert(win32::SM_CYCAPTION == platform::kCyCaption);
static_assert((win32::SWP_NOMOVE | win32::SWP_NOSIZE) == platform::kNoMoveNoSize);
static_assert(win32::SRCCOPY == platform::kSrcCopy);
static_assert(win32::COLOR_WINDOWTEXT == platform::kWindowText);
static_assert(win32::COLOR_BTNFACE == platform::kBtnFace);
static_assert(win32::RDH_RECTANGLES == platform::kRectangles);
static_assert(win32::TRUE == platform::kTrue);

namespace {

TEST(WindowsHeaders, OurRegionCallsWorkBesideThePlatformsOwn) {
  struct {
    win32::RGNDATAHEADER rdh;
    // One rectangle of four 4-byte numbers makes the 16 bytes the header states, after its own 32.
    win32::RECT rects[1];
  } record{{32, win32::RDH_RECTANGLES, 1, 16, {}}, {{0, 0, 4, 4}}};
  const win32::HRGN a =
      win32::ExtCreateRegion(nullptr, sizeof record, reinterpret_cast<win32::RGNDATA*>(&record));
  // The second square starts at x = 4, where the first ends, so their union is the single
  // rectangle from 0 to 8 and the result is SIMPLEREGION. The first region is a source and the
  // target at once.
  record.rects[0] = {4, 0, 8, 4};
  const win32::HRGN b =
      win32::ExtCreateRegion(nullptr, sizeof record, reinterpret_cast<win32::RGNDATA*>(&record));
  EXPECT_EQ(win32::CombineRgn(a, a, b, win32::RGN_OR), win32::SIMPLEREGION);
  EXPECT_EQ(win32::RegionData(a)->boundingRect(), QRect(0, 0, 8, 4));
  EXPECT_EQ(win32::DeleteObject(a), win32::TRUE);
  EXPECT_EQ(win32::DeleteObject(b), win32::TRUE);
  // And the platform's own call of the same name is still there.
  const HRGN native = CreateRectRgn(0, 0, 2, 2);
  EXPECT_NE(native, nullptr);
  EXPECT_NE(::DeleteObject(native), 0);
}

}  // namespace
