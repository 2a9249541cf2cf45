// At a desktop's fractional scale the cards stay even: each picture is scaled once to whole
// device pixels, every back is the same pixels wherever it stands, the window's outline is
// exactly the cards, and a press on a card's first or last device column takes that card.

#include <cmath>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }

class ScaleTest : public NabeloTest, public ::testing::WithParamInterface<double> {
 protected:
  ScaleTest() { use_screen({1600, 900}); }
  void before_launch() override { set_environment("QT_SCALE_FACTOR", std::to_string(GetParam())); }

  double s() const { return GetParam(); }
  int whole(double v) const { return static_cast<int>(std::floor(v + 1e-9)); }
  // Where slot s's card lies in the window, in device pixels: it starts on the first device
  // pixel whose presses are told as its first column (a press is told as the device pixel
  // divided by the scale, rounded) and is as wide as the scale makes nine pixels, wholly.
  QRect card(int slot) const {
    const int left = static_cast<int>(std::ceil((picture_left(slot) + 0.5) * s() - 1e-9));
    const int top = static_cast<int>(std::ceil(6.5 * s() - 1e-9));
    return QRect(left, top, whole(9 * s()), whole(13 * s()));
  }
  // The card back scaled: each of its pixels a block of whole device pixels.
  QImage scaled_back() const {
    const QImage back(NABELO_ASSET_DIR "/picture_00.xpm");
    const double kx = whole(9 * s()) / 9.0, ky = whole(13 * s()) / 13.0;
    const auto edge = [](int v, double k) { return static_cast<int>((v - 1) * k + 0.5); };
    QImage out(whole(9 * s()), whole(13 * s()), QImage::Format_RGB32);
    for (int c = 1; c <= 9; ++c)
      for (int r = 1; r <= 13; ++r)
        for (int x = edge(c, kx); x < edge(c + 1, kx); ++x)
          for (int y = edge(r, ky); y < edge(r + 1, ky); ++y) out.setPixel(x, y, back.pixel(c, r));
    return out;
  }
  QImage card_pixels(const QImage& shot, int slot) const {
    return shot.copy(card(slot)).convertToFormat(QImage::Format_RGB32);
  }
};

TEST_P(ScaleTest, EveryBackIsThePictureScaledOnceAndTheOutlineIsTheCards) {
  const QSize size(qRound(520 * s()), qRound(20 * s()));
  ASSERT_TRUE(wait_until([&] { return form1_geometry().size() == size; }, 20s)) << form1_geometry().width();
  const QRect strip = form1_geometry();
  QRegion cards;
  for (int slot = 0; slot < 52; ++slot) cards += card(slot);
  const auto shape = [&] { return x().shape(form1(), ShapeKind::Bounding) & QRect(QPoint(), size); };
  wait_until([&] { return same_region(shape(), cards); }, 20s);
  EXPECT_TRUE(same_region(shape(), cards)) << describe_region_difference(cards, shape());

  const QImage back = scaled_back();
  QImage shot;
  const auto wrong_cards = [&] {
    shot = x().screenshot(strip);
    int wrong = 0;
    for (int slot = 0; slot < 52; ++slot) wrong += card_pixels(shot, slot) != back;
    return wrong;
  };
  wait_until([&] { return wrong_cards() == 0; }, 20s, 100ms);
  const auto path = save_screenshot(shot);
  EXPECT_EQ(wrong_cards(), 0) << "backs that are not the picture scaled once, see " << path;
}

TEST_P(ScaleTest, APressOnACardsFirstOrLastDeviceColumnTakesThatCard) {
  ASSERT_TRUE(wait_until([&] { return form1_geometry().height() == qRound(20 * s()); }, 20s));
  const QRect strip = form1_geometry();
  const QImage back = scaled_back();
  wait_until([&] { return card_pixels(x().screenshot(strip), 2) == back; }, 20s, 100ms);
  // The first pick on slot 2's first column, the second on slot 6's last one.
  // A press that comes while the first card is still turning is dropped, as the game drops
  // it: pressed again until the card turns, or for 20 s.
  const auto press_until_turned = [&](int slot, int column) {
    for (int tries = 0; tries < 20; ++tries) {
      x().click_now(strip.topLeft() + QPoint(column, card(slot).center().y()));
      if (wait_until(
              [&] {
                const QImage shot = x().screenshot(strip);
                return card_pixels(shot, slot) != back;
              },
              1s, 20ms))
        break;
    }
    const QImage shot = x().screenshot(strip);
    return card_pixels(shot, slot) != back && card_pixels(shot, slot - 1) == back &&
           card_pixels(shot, slot + 1) == back;
  };
  EXPECT_TRUE(press_until_turned(2, card(2).left())) << "slot 2 did not turn up alone";
  EXPECT_TRUE(press_until_turned(6, card(6).right())) << "slot 6 did not turn up alone";
  save_screenshot(x().screenshot(strip), ".two_up");
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1.25, 1.5, 1.75, 2.0), [](const auto& info) {
  return "x" + std::to_string(static_cast<int>(info.param * 100));
});

}  // namespace
}  // namespace e2e
