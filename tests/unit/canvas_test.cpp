#include <gtest/gtest.h>

#include "rgn/frm_RGN_Picture.h"
#include "rgn/mod_RGN_Data.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "sim_game.h"
#include "win32/gdi.h"

using namespace mod_RGN_UserFunction;

namespace {

// A bare borderless form prepared as a canvas on the sim desktop.
class Canvas : public ::testing::Test {
 protected:
  void SetUp() override { desktop.app.Load(canvas); }
  const forms::sim::SimWindowSystem::Window& window() const { return desktop.sim.window(canvas.hwnd()); }
  QRgb pixel(int x, int y) const { return canvas.back_buffer().pixel(x, y) & 0xFFFFFF; }
  QRgb picture_pixel(int picture, int x, int y) const {
    return frm_RGN_Picture::instance().pPicture(picture)->image().pixel(x, y) & 0xFFFFFF;
  }

  // Declared before canvas so that it is built first and destroyed last: the form needs a running
  // toolkit for its whole life.
  test::SimDesktop desktop;
  forms::Form canvas{"Canvas", {.caption = "Canvas"}};
};

TEST_F(Canvas, StateTextFollowsInitDrawAndApply) {
  RGN_Init(canvas, 1, 300, 300);
  EXPECT_EQ(canvas.Tag, "0,1");
  float x = 15, y = 15;
  RGN_Draw(0, canvas, x, y);
  const win32::HRGN pending = mod_RGN_Proc::pending_region(canvas.Tag);
  EXPECT_NE(pending, 0u);
  // The handle is written as a signed 32-bit number, so a handle with its top bit set would appear
  // negative in the Tag.
  EXPECT_EQ(canvas.Tag, std::to_string(static_cast<int32_t>(pending)) + ",1");
  RGN_Apply(canvas);
  EXPECT_EQ(canvas.Tag, "0,1");
  EXPECT_EQ(win32::RegionData(pending), nullptr) << "the window owns the region now";
}

TEST_F(Canvas, ModeTextIsKeptAsGivenUntilADrawRewritesIt) {
  RGN_Init(canvas, 1.0, 300, 300);
  canvas.Tag = "0, 01.0";  // a hand-made text reads as mode 1
  RGN_Apply(canvas);
  EXPECT_EQ(canvas.Tag, "0, 01.0");
  RGN_Draw(0, canvas, 0, 0);
  EXPECT_EQ(canvas.Tag.text().substr(canvas.Tag.text().find(',')), ",1");
}

TEST_F(Canvas, DrawWritesTheModeAsTheShortestTextOfItsValue) {
  const struct {
    const char* given;
    const char* written;
  } cases[] = {{"1", "1"},  {"2.5", "2.5"}, {"-3", "-3"},
               {"-0", "0"}, {"7abc", "7"},  {"2147483648", "2147483648"}};
  RGN_Init(canvas, 0, 300, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    canvas.Tag = std::string("0,") + c.given;
    RGN_Draw(0, canvas, 0, 0);
    EXPECT_EQ(canvas.Tag.text().substr(canvas.Tag.text().find(',') + 1), c.written);
    EXPECT_NE(win32::RegionData(mod_RGN_Proc::pending_region(canvas.Tag)), nullptr);
    RGN_Apply(canvas);
  }
}

TEST_F(Canvas, InitPlacesAtOriginAndSizesToTheScreenByDefault) {
  // Moves the form away first, so that a Left of 0 proves RGN_Init placed it. A size of -1 then
  // asks for the screen's own size.
  canvas.SetLeft(3000);
  RGN_Init(canvas, 0, -1, -1);
  EXPECT_EQ(canvas.Left(), 0);
  EXPECT_EQ(canvas.Top(), 0);
  EXPECT_TRUE(canvas.AutoRedraw);
  EXPECT_EQ(canvas.Width(), 1024 * 15);
  EXPECT_EQ(canvas.Height(), RGN_FullHeight());
  RGN_Init(canvas, 0, 450, 600);
  EXPECT_EQ(canvas.Width(), 450);
  EXPECT_EQ(canvas.Height(), 600);
  // The window is in pixels: 450 / 15 = 30 wide and 600 / 15 = 40 high.
  EXPECT_EQ(window().geometry, QRect(0, 0, 30, 40));
}

TEST_F(Canvas, TheTableIsFilledOnceAtTheFirstInit) {
  RGN_Init(canvas, 1, 300, 300);
  EXPECT_EQ(mod_RGN_Data::RGN_Loaded, -1);
  mod_RGN_Data::RGN_Table[0].Buffer[0].right = 9;  // a later init must not fill it again
  forms::Form other{"Other", {}};
  RGN_Init(other, 1, 300, 300);
  EXPECT_EQ(mod_RGN_Data::RGN_Table[0].Buffer[0].right, 9);
  EXPECT_EQ(mod_RGN_Data::RGN_Loaded, -1);
  // The table is shared by the whole process, so the altered entry has to be reloaded or later
  // tests would draw with it.
  mod_RGN_Data::RGN_LoadTable();
}

TEST_F(Canvas, DrawSnapsThePositionAndWritesItBack) {
  RGN_Init(canvas, 0, 300, 300);
  struct Case {
    float in;
    float out;
  } const cases[] = {{22, 15}, {-7, 0}, {29.6f, 30}, {44, 30}, {45, 45}};
  // Positions are rounded to whole twips, then cut to a whole pixel towards zero. 22 gives pixel
  // 1, so 15; 29.6 rounds to 30 and stays there; 44 gives pixel 2, so 30; -7 gives 0, where
  // rounding down would give -15. The caller's variable is changed, whether float or integer, so x
  // and y are set anew in each round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    float x = c.in;
    int32_t y = 22;
    RGN_Draw(0, canvas, x, y);
    EXPECT_EQ(x, c.out);
    EXPECT_EQ(y, 15);
  }
  RGN_Apply(canvas);
}

TEST_F(Canvas, PictureModePaintsClippedAndClearsOnlyAtTheFirstDrawOfAFrame) {
  canvas.BackColor = 0x00FF00FF;  // magenta shows what was cleared
  RGN_Init(canvas, 1, 300, 300);
  RGN_Draw(0, canvas, 0, 0);
  EXPECT_EQ(pixel(5, 5), picture_pixel(0, 5, 5));
  EXPECT_EQ(pixel(0, 0), 0xFF00FFu) << "background pixels of the picture are clipped away";
  // 150 twips are 10 pixels, so window column 15 shows the picture's column 5, and column 13 its
  // column 3, which lies outside the bar.
  RGN_Draw(1, canvas, 150, 0);  // same frame: the card back stays
  EXPECT_EQ(pixel(5, 5), picture_pixel(0, 5, 5));
  EXPECT_EQ(pixel(15, 5), picture_pixel(1, 5, 5));
  EXPECT_EQ(pixel(13, 5), 0xFF00FFu) << "beside the edge-on bar";
  RGN_Apply(canvas);
  RGN_Draw(1, canvas, 150, 0);  // a new frame starts from a clear buffer
  EXPECT_EQ(pixel(5, 5), 0xFF00FFu);
  EXPECT_EQ(pixel(15, 5), picture_pixel(1, 5, 5));
  RGN_Apply(canvas);
}

TEST_F(Canvas, OutlineModeNeverPaintsButTheOutlineGrows) {
  canvas.BackColor = 0x00FF00FF;
  RGN_Init(canvas, 0, 300, 300);
  canvas.BackColor = 0;  // a clear would now paint black
  RGN_Draw(0, canvas, 0, 0);
  RGN_Draw(0, canvas, 150, 0);
  EXPECT_EQ(pixel(5, 5), 0xFF00FFu);
  RGN_Apply(canvas);
  EXPECT_EQ(window().shape, QRegion(1, 1, 9, 13) + QRegion(11, 1, 9, 13));
}

TEST_F(Canvas, FillModeCoversTheShapeWithTheColour) {
  RGN_Init(canvas, 2, 300, 300);
  // Colours passed in are 0x00BBGGRR while pixels read back as 0xRRGGBB: 0x000000FF is red and
  // comes back as 0xFF0000.
  RGN_Draw(0, canvas, 0, 0, 0x000000FF);
  EXPECT_EQ(pixel(5, 5), 0xFF0000u);
  canvas.BackColor = 0x00FF0000;
  RGN_Draw(0, canvas, 150, 0);  // no colour: the form's BackColor
  EXPECT_EQ(pixel(15, 5), 0x0000FFu);
  EXPECT_EQ(pixel(5, 5), 0xFF0000u);
  RGN_Apply(canvas);
  // Brushes made for filling must be freed by the draw that made them.
  EXPECT_EQ(win32::live_objects(win32::GdiKind::Brush), 0);
}

TEST_F(Canvas, LiveRegionsDoNotGrowWithTheShapesDrawn) {
  RGN_Init(canvas, 2, 300, 300);
  const int before = win32::live_objects(win32::GdiKind::Region);
  for (int i = 0; i < 40; ++i) {
    RGN_Draw(7 + i % 26, canvas, 150 * (i % 10), 0);
    // Each draw makes a new region and unites it with the pending one, whose old handle must then
    // go: one extra handle remains, however many shapes were drawn. RGN_Apply passes that last one
    // to the window, which brings the count back.
    EXPECT_EQ(win32::live_objects(win32::GdiKind::Region), before + 1);
  }
  RGN_Apply(canvas);
  EXPECT_EQ(win32::live_objects(win32::GdiKind::Region), before);
}

TEST_F(Canvas, SuitAndRankPartsTogetherMakeTheWholeCardOutline) {
  RGN_Init(canvas, 1, 300, 300);
  for (int suit = 3; suit <= 6; ++suit) RGN_Draw(suit, canvas, 30, 45);
  for (int rank = 7; rank <= 32; ++rank) RGN_Draw(rank, canvas, 30, 45);
  RGN_Apply(canvas);
  // 30 and 45 twips move the card by 2 and 3 pixels. Drawing the whole card twice below must give
  // the same outline, since a union ignores overlap.
  const QRegion card = QRegion(1, 1, 9, 13).translated(2, 3);
  EXPECT_EQ(window().shape, card);
  RGN_Draw(0, canvas, 30, 45);
  RGN_Draw(0, canvas, 30, 45);
  RGN_Apply(canvas);
  EXPECT_EQ(window().shape, card);
}

TEST_F(Canvas, ApplyWithNothingDrawnRemovesTheOutline) {
  RGN_Init(canvas, 1, 300, 300);
  RGN_Draw(0, canvas, 0, 0);
  RGN_Apply(canvas);
  ASSERT_TRUE(window().shape.has_value());
  RGN_Apply(canvas);
  EXPECT_FALSE(window().shape.has_value()) << "the whole rectangle shows";
}

TEST_F(Canvas, ApplyProcessesPendingEventsAfterResettingTheState) {
  RGN_Init(canvas, 1, 300, 300);
  canvas.Show();
  std::string seen;
  canvas.OnMouseDown = [&](int16_t, int16_t, float, float) { seen = canvas.Tag; };
  // The press only waits in the queue here; it is delivered when RGN_Apply processes events, so
  // the handler records the Tag as it stands at that moment.
  desktop.sim.press_in(canvas.hwnd(), 0, QPoint(5, 5));
  RGN_Draw(0, canvas, 0, 0);
  RGN_Apply(canvas);
  EXPECT_EQ(seen, "0,1");
}

TEST_F(Canvas, ShapesWithoutARegionEndTheProcessAfterTheMessage) {
  RGN_Init(canvas, 1, 300, 300);
  for (const double shape : {33.0, 10000.0, 10007.0, 34.0, -1.0, 9999.0}) {
    SCOPED_TRACE(shape);
    const size_t shown = desktop.sim.messages().size();
    // The answer is queued before the draw because the box opens inside it. The simulated end of
    // the process arrives as an exception, which lets the loop go on to the next shape.
    desktop.sim.answer_message_box(forms::vbOK);
    EXPECT_THROW(RGN_Draw(shape, canvas, 0, 0), forms::sim::ProcessEnded);
    ASSERT_EQ(desktop.sim.messages().size(), shown + 1);
    const auto& message = desktop.sim.messages().back().box;
    EXPECT_EQ(message.prompt, "It failed in reading of region data.");
    EXPECT_EQ(message.title, "Nabelo");
    EXPECT_EQ(message.buttons, forms::vbOKOnly);
  }
}

}  // namespace
