// At a desktop's scale (125 %, 150 %, 175 %, 200 %) every card of one picture is the same
// device pixels wherever it stands, each is its picture scaled once, neighbours never overlap,
// the outline is exactly the cards, and a press anywhere on a card takes that card.

#include <gtest/gtest.h>

#include "rgn/frm_RGN_Picture.h"
#include "sim_game.h"

namespace {

using test::picture_left;

// Starts a game at the scale given as the parameter and compares its back buffer, pixel by pixel,
// with the card pictures scaled here in the test.
class Scaled : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    // Set before the start, so the form's buffer is made at this scale from the beginning.
    game.sim.screen_info.device_pixel_ratio = GetParam();
    game.start();
    // 17 and 52 have no common factor, so the 52 slots get 52 different values: 5, 22, 39, 4 and
    // so on. Neighbours thus show different cards, and a picture drawn at the wrong slot is
    // noticed.
    for (int slot = 0; slot < kSlots; ++slot)
      game.form.Card_value[slot] = static_cast<float>((17 * slot + 5) % 52);
  }
  // Where slot s's part (picture rows and columns, right and bottom exclusive) lies in the
  // back buffer.
  QRect on_buffer(int slot, const QRect& part) const {
    // The part is scaled relative to the picture's corner and only then moved to the slot. Scaling
    // its place on the strip directly would round differently from slot to slot.
    const PictureScale scale(GetParam());
    return scale.rect(part).translated(forms::device_origin(picture_left(slot), GetParam()),
                                       forms::device_origin(6, GetParam()));
  }
  // Whether the back buffer shows `part` of picture n, scaled, at slot s.
  ::testing::AssertionResult shows(int slot, int n, const QRect& part) const {
    const PictureScale scale(GetParam());
    // The whole picture is scaled before the part is cut out, so pixels at the part's edge are
    // blended with their real neighbours.
    const QImage expected = scale.scaled(*frm_RGN_Picture::instance().original(n)).copy(scale.rect(part));
    const QImage actual = game.form.back_buffer().copy(on_buffer(slot, part));
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "slot " << slot << " does not show picture " << n;
  }

  test::SimGame game;
};

// In picture pixels, as x, y, width and height. The rank part covers rows 1 to 7 and the suit part
// rows 8 to 13, together the whole card; the edge-on bar is columns 4 to 6.
constexpr QRect kWholeCard(1, 1, 9, 13);
constexpr QRect kRankPart(1, 1, 9, 7);
constexpr QRect kSuitPart(1, 8, 9, 6);
constexpr QRect kEdgeOn(4, 1, 3, 13);

TEST_P(Scaled, EveryBackIsTheSamePixelsAndTheOutlineIsExactlyTheCards) {
  const QImage first = game.form.back_buffer().copy(on_buffer(0, kWholeCard));
  QRegion cards;
  for (int slot = 0; slot < kSlots; ++slot) {
    const QRect card = on_buffer(slot, kWholeCard);
    EXPECT_EQ(game.form.back_buffer().copy(card), first) << "slot " << slot;
    EXPECT_TRUE(shows(slot, 0, kWholeCard));
    // Tested before the card is added, so each one is compared with all the cards to its left.
    EXPECT_FALSE(cards.intersects(card)) << "slot " << slot << " overlaps its neighbour";
    cards += card;
  }
  ASSERT_TRUE(game.window().shape.has_value());
  const QRect window(QPoint(), game.form.back_buffer().size());
  // Clipped to the buffer first, as the shape may also hold area outside it.
  EXPECT_EQ(game.window().shape->intersected(window), cards);
  // At 1.25 the width 11.25 becomes 11, at 1.75 it is 15.75 and becomes 15. The tiny addition
  // keeps a product just below a whole number from losing a pixel.
  EXPECT_EQ(first.width(), static_cast<int>(9 * GetParam() + 1e-9)) << "as wide as the scale allows";
}

TEST_P(Scaled, EachFaceAndEdgeOnCardIsItsPicturesScaledOnce) {
  test::set_strip(game.form, std::string(26, 'U') + std::string(26, 'T'));
  game.form.Draw_strip();
  for (int slot = 0; slot < kSlots; ++slot) {
    const int v = static_cast<int>(game.form.Card_value[slot]);
    if (slot < 26) {
      // Ranks have one set of 13 pictures for each half of the deck, suits one picture each. Value
      // 39 gives rank picture 7 + 0 + 13 = 20 and suit picture 3 + 3 = 6.
      EXPECT_TRUE(shows(slot, 7 + v % 13 + 13 * (v / 26), kRankPart));
      EXPECT_TRUE(shows(slot, 3 + v / 13, kSuitPart));
    } else {
      EXPECT_TRUE(shows(slot, 1, kEdgeOn));
      EXPECT_FALSE(game.window().shape->intersects(on_buffer(slot, QRect(1, 1, 3, 13))))
          << "beside the bar of slot " << slot;
    }
  }
}

TEST_P(Scaled, APressAnywhereOnACardTakesThatCard) {
  std::vector<float> pressed_at;
  // Replaces the game's own handler, so the presses turn no cards and the strip stays the same for
  // all slots.
  game.form.OnMouseDown = [&](int16_t, int16_t, float x, float) { pressed_at.push_back(x); };
  for (int slot = 0; slot < kSlots; ++slot) {
    const QRect card = on_buffer(slot, kWholeCard);
    // QRect's right() is the last column inside the card, so the loop includes it. Both edge
    // columns matter most, as rounding could give them to a neighbour.
    for (int x = card.left(); x <= card.right(); ++x) {
      pressed_at.clear();
      game.sim.press_at_device(game.form.hwnd(), game.sim.now_ms(), QPoint(x, card.center().y()));
      game.sim.process_events();
      ASSERT_EQ(pressed_at.size(), 1u) << "slot " << slot << " column " << x;
      EXPECT_EQ(game.form.hit_test(pressed_at[0]), slot) << "device column " << x;
    }
  }
}

TEST(ScaleChange, AtANewScaleMidGameTheStripIsDrawnAgainInItsDevicePixels) {
  test::SimGame game;
  game.start();
  game.deal_in_order();
  game.click_slot(2);  // the first pick is up
  forms::ScreenInfo screen = game.sim.screen_info;
  screen.device_pixel_ratio = 1.5;
  // The change arrives as an event, so the strip keeps its old scale until DoEvents() handles it.
  game.sim.change_screen_at(game.sim.now_ms(), screen);
  game.app.DoEvents();
  ASSERT_EQ(game.form.back_buffer().size(), QSize(780, 30));
  const PictureScale scale(1.5);
  const auto on_buffer = [&](int slot, const QRect& part) {
    return scale.rect(part).translated(forms::device_origin(picture_left(slot), 1.5),
                                       forms::device_origin(6, 1.5));
  };
  const QImage back = scale.scaled(*frm_RGN_Picture::instance().original(0)).copy(scale.rect(kWholeCard));
  QRegion cards;
  for (int slot = 0; slot < kSlots; ++slot) {
    cards += on_buffer(slot, kWholeCard);
    // Slot 2 is face up and does not show the back, but its outline still belongs to the shape.
    if (slot != 2) {
      EXPECT_EQ(game.form.back_buffer().copy(on_buffer(slot, kWholeCard)), back) << "slot " << slot;
    }
  }
  EXPECT_EQ(game.window().shape->intersected(QRect(0, 0, 780, 30)), cards);
  // In the unshuffled deck slot 2 pairs with slot 15: a press on its first device column takes it.
  game.script_picks({});
  game.sim.press_at_device(game.form.hwnd(), game.sim.now_ms(), on_buffer(15, kWholeCard).topLeft());
  game.sim.run();
  EXPECT_EQ(game.form.Card_state[2], kTaken);
  EXPECT_EQ(game.form.Card_state[15], kTaken);
}

INSTANTIATE_TEST_SUITE_P(Scales, Scaled, ::testing::Values(1.25, 1.5, 1.75, 2.0), [](const auto& info) {
  // Test names may not contain a dot, so 1.25 becomes x125.
  return "x" + std::to_string(static_cast<int>(info.param * 100));
});

}  // namespace
