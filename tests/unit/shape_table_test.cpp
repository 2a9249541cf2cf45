/*
 * Checks a table of rectangle lists against the pictures whose outlines they hold. Expected
 * rectangles are worked out afresh from each picture's pixels, row by row, then compared with the
 * stored ones: as Qt regions where only the covered area counts, one by one where order counts
 * too. The fixture calls the table's load function before each of its tests, while the colour
 * tests at the end look at the pictures alone and do without it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <vector>

#include "assets/pictures.h"
#include "rgn/mod_RGN_Data.h"

using namespace mod_RGN_Data;
using win32::RECT;

namespace {

class ShapeTable : public ::testing::Test {
 protected:
  void SetUp() override { RGN_LoadTable(); }
};

// The horizontal runs of pixels that are not background, rows top to bottom.
std::vector<RECT> runs_of(const QImage& picture, QRgb background) {
  std::vector<RECT> runs;
  for (int y = 0; y < picture.height(); ++y) {
    // The header has no step because the body moves x itself, by one over background or by a whole
    // run.
    for (int x = 0; x < picture.width();) {
      // The mask drops the alpha byte, which qRgb sets to 255, so only red, green and blue are
      // compared.
      if ((picture.pixel(x, y) & 0xFFFFFF) == (background & 0xFFFFFF)) {
        ++x;
        continue;
      }
      // The scan stops one past the run, so right is exclusive: pixels 6 to 8 of row 1 give {6, 1,
      // 9, 2}.
      const int start = x;
      while (x < picture.width() && (picture.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) ++x;
      runs.push_back({start, y, x, y + 1});
    }
  }
  return runs;
}

// RECT excludes its right and bottom edges but QRect's corner points are inclusive, hence the -1:
// {1, 1, 10, 14} covers 9 by 13 pixels. A count of zero gives an empty region.
QRegion region_of(const RECT* rects, win32::DWORD count) {
  QRegion region;
  for (win32::DWORD i = 0; i < count; ++i)
    region += QRect(QPoint(rects[i].left, rects[i].top), QPoint(rects[i].right - 1, rects[i].bottom - 1));
  return region;
}

QRgb background_of(int shape) { return shape == 2 ? qRgb(255, 255, 255) : qRgb(0, 128, 0); }

// Regions are compared because the lists may be cut up differently: a card's single rectangle
// equals thirteen one-row runs of the same width.
TEST_F(ShapeTable, EveryShapeIsTheOutlineOfItsPicture) {
  for (int shape = 0; shape <= 32; ++shape) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    const QImage picture(assets::picture_xpm(shape));
    ASSERT_FALSE(picture.isNull());
    const std::vector<RECT> runs = runs_of(picture, background_of(shape));
    const RGN_Shape& entry = RGN_Table[shape];
    EXPECT_EQ(region_of(entry.Buffer, entry.rdh.nCount),
              region_of(runs.data(), static_cast<win32::DWORD>(runs.size())));
  }
}

TEST_F(ShapeTable, CardPicturesAreElevenBySixteenAndTheGlyphThirtyTwoSquare) {
  for (int shape = 0; shape <= 32; ++shape) {
    SCOPED_TRACE("picture " + std::to_string(shape));
    const QImage picture(assets::picture_xpm(shape));
    EXPECT_EQ(picture.size(), shape == 2 ? QSize(32, 32) : QSize(11, 16));
  }
}

TEST_F(ShapeTable, HeadersAndRectanglesOfTheCardShapes) {
  struct Case {
    // Both ends are inclusive. Shape 2 is in no range, as its many rectangles have a test of their
    // own.
    int first, last;
    RECT rect;
  } const cases[] = {
      {0, 0, {1, 1, 10, 14}},
      {1, 1, {4, 1, 7, 14}},
      {3, 6, {1, 8, 10, 14}},
      {7, 32, {1, 1, 10, 8}},
  };
  for (const Case& c : cases) {
    for (int shape = c.first; shape <= c.last; ++shape) {
      SCOPED_TRACE("shape " + std::to_string(shape));
      const RGN_Shape& entry = RGN_Table[shape];
      EXPECT_EQ(entry.rdh.dwSize, 32u);
      EXPECT_EQ(entry.rdh.iType, 1u);
      EXPECT_EQ(entry.rdh.nCount, 1u);
      EXPECT_EQ(entry.rdh.nRgnSize, 16u);
      EXPECT_EQ(entry.rdh.rcBound, c.rect);
      EXPECT_EQ(entry.Buffer[0], c.rect);
      EXPECT_EQ(entry.Buffer[1], (RECT{0, 0, 0, 0}));
    }
  }
}

TEST_F(ShapeTable, TheGlyphShapeIsItsPicturesBlackRunsInOrder) {
  const RGN_Shape& glyph = RGN_Table[2];
  EXPECT_EQ(glyph.rdh.dwSize, 32u);
  EXPECT_EQ(glyph.rdh.iType, 1u);
  EXPECT_EQ(glyph.rdh.nCount, 116u);
  // 116 rectangles of 16 bytes each.
  EXPECT_EQ(glyph.rdh.nRgnSize, 1856u);
  EXPECT_EQ(glyph.rdh.rcBound, (RECT{1, 1, 32, 31}));
  const RECT first[] = {{6, 1, 9, 2}, {19, 1, 21, 2}, {5, 2, 8, 3},   {19, 2, 23, 3}, {24, 2, 28, 3},
                        {5, 3, 7, 4}, {19, 3, 22, 4}, {24, 3, 27, 4}, {4, 4, 16, 5}};
  for (size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(glyph.Buffer[i], first[i]) << "rectangle " << i;
  EXPECT_EQ(glyph.Buffer[115], (RECT{2, 30, 4, 31}));
  EXPECT_EQ(glyph.Buffer[116], (RECT{0, 0, 0, 0}));

  const std::vector<RECT> runs = runs_of(QImage(assets::picture_xpm(2)), qRgb(255, 255, 255));
  // Must stop here on a mismatch, since the loop below indexes the stored buffer by this size.
  ASSERT_EQ(runs.size(), 116u);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(glyph.Buffer[i], runs[i]) << "rectangle " << i;
}

// Shape 7 ends at y = 8, exclusive, where shape 3 begins, so rows 1 to 7 and 8 to 13 meet without
// overlap.
TEST_F(ShapeTable, UpperAndLowerPartsTileTheWholeCard) {
  const auto one = [](int shape) { return region_of(RGN_Table[shape].Buffer, RGN_Table[shape].rdh.nCount); };
  EXPECT_TRUE(one(3).intersected(one(7)).isEmpty());
  EXPECT_EQ(one(3).united(one(7)), one(0));
}

TEST_F(ShapeTable, EntryThirtyThreeAndTheUserTableStayEmpty) {
  // Takes the record by reference so that sizeof covers the whole object, not a pointer.
  const auto all_zero = [](const auto& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; });
  };
  EXPECT_TRUE(all_zero(RGN_Table[33]));
  for (const RGN_UserShape& entry : RGN_UserTable) EXPECT_TRUE(all_zero(entry));
}

TEST(PictureColours, UseOnlyTheSixteenColourPalette) {
  const QRgb palette[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                          0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int n = 0; n <= 32; ++n) {
    SCOPED_TRACE("picture " + std::to_string(n));
    const QImage picture(assets::picture_xpm(n));
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        EXPECT_NE(std::find(std::begin(palette), std::end(palette), picture.pixel(x, y) & 0xFFFFFF),
                  std::end(palette))
            << x << "," << y;
  }
}

// Two neighbouring cards touch: only a frame on every edge of the card keeps them apart.
TEST(PictureColours, CardEdgesAreAFrameNotTheWhiteField) {
  for (int n = 0; n <= 32; ++n) {
    if (n == 1 || n == 2) continue;  // the edge-on bar and the glyph are no card faces
    SCOPED_TRACE("picture " + std::to_string(n));
    const QImage picture(assets::picture_xpm(n));
    // These bounds are the card rectangle {1, 1, 10, 14} with its exclusive edges turned into last
    // pixels.
    for (int y = 1; y <= 13; ++y)
      for (int x = 1; x <= 9; ++x) {
        const QRgb colour = picture.pixel(x, y) & 0xFFFFFF;
        const bool edge = x == 1 || x == 9 || y == 1 || y == 13;
        if (edge && colour != 0x008000) {
          EXPECT_NE(colour, 0xFFFFFFu) << x << "," << y;
        }
      }
  }
}

}  // namespace
