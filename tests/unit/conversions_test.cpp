/*
 * Checks the conversions between twips and pixels and the full window height against screen
 * figures set on the simulated desktop. The conversions read those figures from the running
 * toolkit, so each test builds its desktop first.
 */
#include <gtest/gtest.h>

#include "rgn/mod_RGN_UserFunction.h"
#include "sim_game.h"
#include "win32/user.h"

using namespace mod_RGN_UserFunction;

namespace {

// Towards pixels the twips are rounded before a whole division that drops the rest: 29.6 becomes
// 30 / 15 = 2. Towards twips the product is rounded last.
TEST(Conversions, TwipsAndPixelsAtFifteenTwipsPerPixel) {
  test::SimDesktop desktop;
  struct Case {
    const char* name;
    int32_t got;
    int32_t want;
  } const cases[] = {
      {"ToPixelX(22)", RGN_ToPixelX(22), 1},
      {"ToPixelX(-7)", RGN_ToPixelX(-7), 0},
      {"ToPixelX(29.6)", RGN_ToPixelX(29.6), 2},
      {"ToPixelX(-22)", RGN_ToPixelX(-22), -1},
      {"ToPixelX(7.5) = 8 / 15", RGN_ToPixelX(7.5), 0},
      {"ToPixelY(300)", RGN_ToPixelY(300), 20},
      {"ToTwipX(9)", RGN_ToTwipX(9), 135},
      {"ToTwipY(6)", RGN_ToTwipY(6), 90},
      {"ToTwipX(0.5) = round(7.5)", RGN_ToTwipX(0.5), 8},
      {"ToTwipX(-0.1) = round(-1.5)", RGN_ToTwipX(-0.1), -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Conversions, UseEachAxisOwnFactorAndRoundTheDivisor) {
  test::SimDesktop desktop;
  desktop.sim.screen_info.twips_per_pixel_x = 12.0;  // 120 dots per inch
  desktop.sim.screen_info.twips_per_pixel_y = 14.6;  // divisor rounds to 15, product does not
  EXPECT_EQ(RGN_ToPixelX(24), 2);
  EXPECT_EQ(RGN_ToTwipX(10), 120);
  EXPECT_EQ(RGN_ToPixelY(30), 2);
  // The product uses the unrounded factor: 10 * 14.6 = 146, where the rounded one would give 150.
  EXPECT_EQ(RGN_ToTwipY(10), 146);
}

TEST(FullHeight, IsTheFullScreenClientHeightPlusOneCaption) {
  test::SimDesktop desktop;
  desktop.sim.screen_info.work_area = QRect(0, 0, 1024, 719);
  desktop.sim.screen_info.caption_height = 19;
  EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYFULLSCREEN), 700);
  EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYCAPTION), 19);
  // The client height 719 - 19 = 700 plus the caption is 719 pixels again.
  EXPECT_EQ(RGN_FullHeight(), 15 * 719);
}

TEST(FullHeight, IsTheBottomOfAWorkAreaBelowATopPanel) {
  test::SimDesktop desktop;
  desktop.sim.screen_info.work_area = QRect(0, 30, 1024, 700);  // panels above and below
  // The bottom edge counts, not the height: 30 + 700 = 730.
  EXPECT_EQ(RGN_FullHeight(), 15 * 730);
}

}  // namespace
