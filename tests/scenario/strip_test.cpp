#include <gtest/gtest.h>

#include "rgn/frm_RGN_Picture.h"
#include "sim_game.h"
#include "win32/gdi.h"

namespace {

using test::card_outline;
using test::kAnchor;
using test::picture_left;

// The picture that should show at pixel (x, y) of a card picture, or null.
const QImage& picture(int n) { return frm_RGN_Picture::instance().pPicture(n)->image(); }

class Strip : public ::testing::Test {
 protected:
  void SetUp() override { game.start(); }
  void redraw(const std::string& strip) {
    test::set_strip(game.form, strip);
    game.form.Draw_strip();
  }
  // Compares every pixel of the slot's outline with the given pictures (rank over suit).
  void expect_slot_shows(int slot, const std::function<int(int row)>& picture_for_row) {
    const QImage& buffer = game.form.back_buffer();
    for (int row = 1; row <= 13; ++row)
      for (int col = 1; col <= 9; ++col) {
        const int n = picture_for_row(row);
        if (n < 0) continue;
        ASSERT_EQ(buffer.pixel(picture_left(slot) + col, 6 + row) & 0xFFFFFF,
                  picture(n).pixel(col, row) & 0xFFFFFF)
            << "slot " << slot << " col " << col << " row " << row;
      }
  }

  test::SimGame game;
};

TEST_F(Strip, AfterADealTheOutlineIsFiftyTwoBacksInGroupsOfFourAndTheAnchor) {
  QRegion expected = kAnchor;
  for (int slot = 0; slot < 52; ++slot) expected += card_outline(slot);
  EXPECT_EQ(game.window().shape, expected);
  for (int slot = 0; slot < 52; ++slot) {
    EXPECT_EQ(game.form.Card_x[slot], 15.0f * picture_left(slot)) << slot;
    expect_slot_shows(slot, [](int) { return 0; });
  }
  // Groups touch inside, 4-pixel gaps between them; columns 1 to 516 are covered.
  const QRegion row = game.window().shape->intersected(QRegion(0, 10, 520, 1));
  EXPECT_EQ(
      row, QRegion(1, 10, 36, 1) + QRegion(41, 10, 36, 1) + QRegion(481, 10, 36, 1) + [] {
        QRegion middle;
        for (int g = 2; g < 12; ++g) middle += QRegion(1 + 40 * g, 10, 36, 1);
        return middle;
      }());
  EXPECT_EQ(game.window().shape->boundingRect().right(), 516);
  EXPECT_EQ(game.window().on_screen, game.form.back_buffer()) << "the repaint reached the screen";
}

TEST_F(Strip, FaceUpTurningAndTakenCardsShowTheirPartsAndOutlines) {
  // Slot 0 holds the black 7 of clubs (value 19), slot 1 the red queen of hearts (50).
  game.form.Card_value[0] = 19;
  game.form.Card_value[1] = 50;
  redraw("UUT_" + std::string(48, '.'));
  const int black_seven = 7 + 6, club = 3 + 1, red_queen = 7 + 11 + 13, heart = 3 + 3;
  expect_slot_shows(0, [&](int row) { return row <= 7 ? black_seven : club; });
  expect_slot_shows(1, [&](int row) { return row <= 7 ? red_queen : heart; });

  const QRegion& shape = *game.window().shape;
  EXPECT_TRUE(shape.contains(card_outline(0).boundingRect()));
  EXPECT_TRUE(shape.contains(card_outline(1).boundingRect()));
  // The turning card is a 3-pixel bar, columns 4 to 6 of its picture; the taken slot is a hole.
  EXPECT_EQ(shape.intersected(QRegion(picture_left(2) + 1, 0, 9, 20)),
            QRegion(picture_left(2) + 4, 7, 3, 13));
  EXPECT_TRUE(shape.intersected(QRegion(picture_left(3) + 2, 0, 8, 20)).isEmpty());
  EXPECT_EQ(game.form.Card_x[3], 15.0f * picture_left(3)) << "a taken slot still gets its position";
  const QImage& buffer = game.form.back_buffer();
  EXPECT_EQ(buffer.pixel(picture_left(2) + 5, 10) & 0xFFFFFF, picture(1).pixel(5, 4) & 0xFFFFFF);
}

TEST_F(Strip, EveryCardTakenLeavesAnInvisibleWindowNotARectangle) {
  redraw(std::string(52, '_'));
  ASSERT_TRUE(game.window().shape.has_value());
  EXPECT_EQ(*game.window().shape, kAnchor);
  EXPECT_TRUE(game.window().shape->intersected(QRegion(0, 0, 520, 20)).isEmpty());
}

TEST_F(Strip, TwoRepaintsWithoutAChangeGiveTheSamePictureAndOutline) {
  game.form.Card_value[9] = 0;
  const std::string strip = "....U_T." + std::string(44, '.');
  redraw(strip);
  const QImage first = game.form.back_buffer().copy();
  const QRegion first_shape = *game.window().shape;
  redraw(strip);
  EXPECT_EQ(game.form.back_buffer(), first);
  EXPECT_EQ(*game.window().shape, first_shape);
}

TEST_F(Strip, ARepaintLeavesNoRegionBehind) {
  const int before = win32::live_objects(win32::GdiKind::Region);
  redraw(std::string(26, 'U') + std::string(26, '.'));
  redraw(std::string(52, '.'));
  EXPECT_EQ(win32::live_objects(win32::GdiKind::Region), before);
}

TEST_F(Strip, PressesReachOnlyTheDrawnCards) {
  int presses = 0;
  game.form.OnMouseDown = [&](int16_t, int16_t, float, float) { ++presses; };
  redraw("T" + std::string(51, '.'));
  const QPoint origin(100, 748);
  const struct {
    QPoint at;
    bool reaches;
  } cases[] = {
      {{5, 10}, true},    {{3, 10}, false},  // beside the edge-on bar of slot 0
      {{37, 10}, false},  {{41, 10}, true},  // the gap between groups, the next group's first card
      {{20, 3}, false},   {{20, 19}, true},  // above the card row, its last row
      {{518, 10}, false},
  };
  int64_t t = game.sim.now_ms();
  for (const auto& c : cases) {
    const int before = presses;
    game.sim.press_at(++t, origin + c.at);
    game.sim.run();
    EXPECT_EQ(presses - before, c.reaches ? 1 : 0) << c.at.x() << "," << c.at.y();
  }
}

}  // namespace
