#include "win32/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Inside our namespace its handle types come first: on Windows, Qt declares the
// platform's HRGN, HDC and HWND at global scope.
namespace win32 {
namespace {

struct Record {
  RGNDATAHEADER rdh;
  RECT rects[4];
};

Record record_of(std::initializer_list<RECT> rects) {
  Record r{};
  r.rdh = {32, RDH_RECTANGLES, static_cast<DWORD>(rects.size()), static_cast<DWORD>(16 * rects.size()), {}};
  std::copy(rects.begin(), rects.end(), r.rects);
  return r;
}

constexpr LOGBRUSH kBlackBrush{BS_SOLID, 0, 0};

HRGN create(const Record& r, DWORD size) {
  static constexpr XFORM identity{1, 0, 0, 1, 0, 0};
  return ExtCreateRegion(&identity, size, reinterpret_cast<const RGNDATA*>(&r));
}

TEST(ExtCreateRegion, RefusesWhatIsNotARectangleHeader) {
  const int regions_before = live_objects(GdiKind::Region);
  const Record good = record_of({{1, 1, 10, 14}});
  struct Case {
    const char* name;
    Record record;
    DWORD size;
  };
  Record zero{};
  Record wrong_size = good;
  wrong_size.rdh.dwSize = 28;
  Record wrong_type = good;
  wrong_type.rdh.iType = 2;
  Record too_many = good;
  too_many.rdh.nCount = 3;
  const Case cases[] = {
      {"all zero, as the empty table entry", zero, 48},
      {"header size not 32", wrong_size, 48},
      {"not rectangles", wrong_type, 48},
      {"more rectangles than the size holds", too_many, 48},
      {"shorter than a header", good, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(create(c.record, c.size), 0u);
  }
  EXPECT_EQ(live_objects(GdiKind::Region), regions_before);
}

TEST(ExtCreateRegion, BuildsTheUnionOfTheRectangles) {
  const HRGN h = create(record_of({{1, 1, 3, 2}, {5, 1, 6, 2}, {0, 0, 0, 0}}), 32 + 48);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(*RegionData(h), QRegion(1, 1, 2, 1) + QRegion(5, 1, 1, 1));
  DeleteObject(h);
}

TEST(Regions, CombineOffsetAndOwnershipKeepTheTableTidy) {
  const int before = live_objects(GdiKind::Region);
  const HRGN a = create(record_of({{0, 0, 2, 2}}), 48);
  const HRGN b = create(record_of({{4, 0, 6, 2}}), 48);
  EXPECT_EQ(CombineRgn(b, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(OffsetRgn(b, 10, 5), COMPLEXREGION);
  EXPECT_EQ(*RegionData(b), QRegion(10, 5, 2, 2) + QRegion(14, 5, 2, 2));
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_FALSE(DeleteObject(a));  // a handle dies once
  const std::optional<QRegion> taken = TakeRegion(b);
  ASSERT_TRUE(taken);
  EXPECT_EQ(RegionData(b), nullptr);
  EXPECT_EQ(live_objects(GdiKind::Region), before);
}

// A game makes and frees regions and brushes by the thousand: freed handles are handed out
// again, so the table holds no more slots than were ever alive at once.
TEST(Handles, FreedSlotsAreUsedAgainSoTheTableDoesNotGrow) {
  const HRGN kept = create(record_of({{0, 0, 1, 1}}), 48);
  const HRGN first = create(record_of({{0, 0, 2, 2}}), 48);
  const HBRUSH brush = CreateBrushIndirect(&kBlackBrush);
  DeleteObject(first);
  DeleteObject(brush);
  HGDIOBJ highest = std::max<HGDIOBJ>(first, brush);
  for (int i = 0; i < 10000; ++i) {
    const HRGN region = create(record_of({{0, 0, 3, 3}}), 48);
    const HBRUSH b = CreateBrushIndirect(&kBlackBrush);
    highest = std::max<HGDIOBJ>({highest, region, b});
    DeleteObject(region);
    DeleteObject(b);
  }
  EXPECT_EQ(highest, std::max<HGDIOBJ>(first, brush)) << "a freed slot was not handed out again";
  EXPECT_EQ(*RegionData(kept), QRegion(0, 0, 1, 1));
  DeleteObject(kept);
}

// A handle names one object of one kind: used as another kind, or once its object is gone,
// it is refused and harms nothing that lives.
TEST(Handles, AHandleOfAnotherKindOrOfAGoneObjectIsRefused) {
  forms::BackBuffer image;
  image.make(QSize(4, 4), Qt::black);
  const HDC dc = CreateImageDC(&image);
  const HRGN region = create(record_of({{0, 0, 2, 2}}), 48);
  const HBRUSH brush = CreateBrushIndirect(&kBlackBrush);
  const HRGN gone = create(record_of({{1, 1, 3, 3}}), 48);
  DeleteObject(gone);
  const HRGN reused = create(record_of({{2, 2, 4, 4}}), 48);  // takes gone's slot again
  DeleteObject(reused);
  struct Case {
    const char* name;
    HGDIOBJ handle;
    bool is_region, is_brush, is_dc;
  };
  const Case cases[] = {
      {"a region", region, true, false, false},
      {"a brush", brush, false, true, false},
      {"a device context", dc, false, false, true},
      {"a deleted region", gone, false, false, false},
      {"the stock brush, never deleted", SelectObject(dc, brush), false, true, false},
      {"null", 0, false, false, false},
      {"past the table", 1u << 30, false, false, false},
  };
  SelectObject(dc, cases[4].handle);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegionData(c.handle) != nullptr, c.is_region);
    EXPECT_EQ(OffsetRgn(c.handle, 0, 0) != ERROR, c.is_region);
    EXPECT_EQ(CombineRgn(c.handle, region, region, RGN_OR) != ERROR, c.is_region);
    EXPECT_EQ(CombineRgn(region, c.handle, region, RGN_OR) != ERROR, c.is_region);
    EXPECT_EQ(SelectClipRgn(c.handle, region) != ERROR, c.is_dc);
    EXPECT_EQ(FillRgn(dc, c.handle, brush) == TRUE, c.is_region);
    EXPECT_EQ(SelectObject(dc, c.handle) != 0, c.is_brush);
    SelectObject(dc, cases[4].handle);
    if (!c.is_dc) {
      EXPECT_FALSE(DeleteDC(c.handle));
    }
    if (!c.is_region && c.handle != brush) {
      EXPECT_FALSE(DeleteObject(c.handle));
    }
  }
  EXPECT_EQ(*RegionData(region), QRegion(0, 0, 2, 2));
  SelectClipRgn(dc, 0);
  EXPECT_TRUE(DeleteObject(region));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(live_objects(GdiKind::Brush), 0);
  EXPECT_EQ(live_objects(GdiKind::DeviceContext), 0);
}

// Unions share what they grew from. Whichever of them goes first, taken by a window,
// deleted, moved or selected as a clip, the others keep their points.
TEST(Regions, RegionsSharingWhatTheyGrewFromKeepTheirValueWhicheverGoesFirst) {
  const QRegion first = QRegion(0, 0, 2, 2);
  const QRegion second = first + QRegion(4, 0, 2, 2);
  const QRegion third = second + QRegion(8, 0, 1, 3);
  enum Step { Take, Delete, Move, Clip };
  const std::vector<Step> orders[] = {
      {Take, Delete, Move}, {Move, Take, Delete}, {Delete, Move, Take},
      {Clip, Take, Delete}, {Take, Clip, Move},   {Move, Delete, Clip},
  };
  forms::BackBuffer image;
  image.make(QSize(12, 4), Qt::black);
  for (const std::vector<Step>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    const int before = live_objects(GdiKind::Region);
    const HDC dc = CreateImageDC(&image);
    HRGN handles[3] = {create(record_of({{0, 0, 2, 2}}), 48), create(record_of({{4, 0, 6, 2}}), 48),
                       create(record_of({{8, 0, 9, 3}}), 48)};
    CombineRgn(handles[1], handles[0], handles[1], RGN_OR);
    CombineRgn(handles[2], handles[1], handles[2], RGN_OR);
    QRegion values[3] = {first, second, third};
    bool alive[3] = {true, true, true};
    for (size_t i = 0; i < order.size(); ++i) {
      switch (order[i]) {
        case Take:
          EXPECT_EQ(TakeRegion(handles[i]), values[i]);
          alive[i] = false;
          break;
        case Delete:
          EXPECT_TRUE(DeleteObject(handles[i]));
          alive[i] = false;
          break;
        case Move:
          OffsetRgn(handles[i], 0, 1);
          values[i].translate(0, 1);
          break;
        case Clip:
          SelectClipRgn(dc, handles[i]);
          EXPECT_TRUE(DeleteObject(handles[i]));
          alive[i] = false;
          break;
      }
      for (int j = 0; j < 3; ++j)
        if (alive[j]) {
          EXPECT_EQ(*RegionData(handles[j]), values[j]) << "region " << j << " after step " << i;
        }
    }
    for (int j = 0; j < 3; ++j)
      if (alive[j]) DeleteObject(handles[j]);
    SelectClipRgn(dc, 0);
    DeleteDC(dc);
    EXPECT_EQ(live_objects(GdiKind::Region), before);
  }
}

// A region grown one rectangle at a time, as an outline is: each union is told apart as one
// rectangle or more, and holds what Qt's own union holds.
TEST(Regions, AUnionWithOneRectangleIsSimpleExactlyWhenItFillsItsBoundingRectangle) {
  struct Case {
    const char* name;
    std::vector<RECT> grown;    // united one after the other
    int kind;                   // of the last union
    int moved_before_last = 0;  // columns the region is moved by before its last union
  };
  const Case cases[] = {
      {"beside, same rows", {{0, 0, 2, 2}, {2, 0, 4, 2}}, SIMPLEREGION},
      {"inside", {{0, 0, 4, 4}, {1, 1, 2, 2}}, SIMPLEREGION},
      {"apart", {{0, 0, 2, 2}, {3, 0, 5, 2}}, COMPLEXREGION},
      {"the gap of a row filled", {{0, 0, 2, 2}, {3, 0, 5, 2}, {2, 0, 3, 2}}, SIMPLEREGION},
      {"the gap of a row half filled", {{0, 0, 2, 2}, {3, 0, 5, 2}, {2, 0, 3, 1}}, COMPLEXREGION},
      {"an L made square", {{0, 0, 4, 2}, {0, 2, 2, 4}, {2, 2, 4, 4}}, SIMPLEREGION},
      {"an L given a far corner", {{0, 0, 4, 2}, {0, 2, 2, 4}, {3, 3, 4, 4}}, COMPLEXREGION},
      {"a notch at the first row's left filled", {{1, 0, 4, 1}, {0, 1, 4, 3}, {0, 0, 1, 1}}, SIMPLEREGION},
      {"rank then suit: one card", {{1, 1, 10, 8}, {1, 8, 10, 14}}, SIMPLEREGION},
      {"the gap of a row filled, then a neighbour",
       {{0, 0, 2, 2}, {3, 0, 5, 2}, {2, 0, 3, 2}, {5, 0, 7, 2}},
       SIMPLEREGION},
      {"a gap seen, moved with its row, then filled",
       {{0, 0, 2, 2}, {3, 0, 5, 2}, {5, 0, 6, 2}, {12, 0, 13, 2}},
       SIMPLEREGION,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = live_objects(GdiKind::Region);
    HRGN pending = 0;
    QRegion expected;
    int kind = ERROR;
    for (const RECT& r : c.grown) {
      if (&r == &c.grown.back() && c.moved_before_last != 0) {
        OffsetRgn(pending, c.moved_before_last, 0);
        expected.translate(c.moved_before_last, 0);
      }
      const HRGN h = create(record_of({r}), 48);  // read only once united, as the toolkit does
      expected = expected.united(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
      if (pending != 0) {
        kind = CombineRgn(h, pending, h, RGN_OR);
        DeleteObject(pending);
      }
      pending = h;
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(*RegionData(pending), expected);
    DeleteObject(pending);
    EXPECT_EQ(live_objects(GdiKind::Region), before);
  }
}

// Outlines grow in every order: rectangles of alternating rows, overlapping ones, ones
// that split a band or fill the rows between two. Each union holds what Qt's own union
// holds, rectangle for rectangle, and says rightly whether it is one rectangle.
TEST(Regions, AUnionGrownInAnyOrderIsQtsUnion) {
  std::mt19937 random(16);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE(run);
    const int before = live_objects(GdiKind::Region);
    HRGN pending = 0;
    QRegion expected;
    for (int n = 0; n < 1 + run % 12; ++n) {
      const int left = pick(12), top = pick(12);
      const RECT r{left, top, left + 1 + pick(6), top + 1 + pick(6)};
      const HRGN h = create(record_of({r}), 48);  // read only once united, as the toolkit does
      expected = expected.united(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
      const int kind = pending == 0 ? SIMPLEREGION : CombineRgn(h, pending, h, RGN_OR);
      if (pending != 0) DeleteObject(pending);
      pending = h;
      ASSERT_EQ(kind, expected.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION);
      ASSERT_EQ(*RegionData(pending), expected);
    }
    OffsetRgn(pending, 3, -2);
    EXPECT_EQ(*RegionData(pending), expected.translated(3, -2));
    DeleteObject(pending);
    EXPECT_EQ(live_objects(GdiKind::Region), before);
  }
}

TEST(Regions, AUnionAndAClipKeepTheirValueWhenTheRegionTheyCameFromChanges) {
  forms::BackBuffer buffer;
  buffer.make(QSize(8, 2), Qt::black);
  const QImage& image = buffer.image;
  const HDC dc = CreateImageDC(&buffer);
  const HRGN a = create(record_of({{0, 0, 2, 2}}), 48);
  const HRGN b = create(record_of({{4, 0, 5, 2}}), 48);
  const HRGN c = create(record_of({{6, 0, 7, 2}}), 48);
  CombineRgn(b, a, b, RGN_OR);  // b = a + b
  CombineRgn(c, b, c, RGN_OR);  // c = a + b + c, grown from b
  SelectClipRgn(dc, b);
  OffsetRgn(b, 1, 0);
  EXPECT_EQ(*RegionData(c), QRegion(0, 0, 2, 2) + QRegion(4, 0, 1, 2) + QRegion(6, 0, 1, 2));
  DeleteObject(b);
  EXPECT_EQ(*RegionData(c), QRegion(0, 0, 2, 2) + QRegion(4, 0, 1, 2) + QRegion(6, 0, 1, 2));
  QImage white(8, 2, QImage::Format_RGB32);
  white.fill(Qt::white);
  DrawPicture(dc, 0, 0, forms::Picture(white));  // inside b as it was selected
  EXPECT_EQ(image.pixel(4, 0), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(5, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(6, 0), qRgb(0, 0, 0));
  SelectClipRgn(dc, 0);
  DeleteObject(a);
  DeleteObject(c);
  DeleteDC(dc);
}

TEST(DeviceContext, PaintingAndFillingStayInsideTheClipping) {
  forms::BackBuffer buffer;
  buffer.make(QSize(8, 4), Qt::black);
  const QImage& image = buffer.image;
  const HDC dc = CreateImageDC(&buffer);
  const HRGN clip = create(record_of({{2, 0, 4, 4}}), 48);
  SelectClipRgn(dc, clip);
  DeleteObject(clip);  // the context keeps its own copy

  QImage white_image(8, 4, QImage::Format_RGB32);
  white_image.fill(Qt::white);
  const forms::Picture white(white_image);
  DrawPicture(dc, 0, 0, white);
  EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(2, 1), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(4, 1), qRgb(0, 0, 0));

  const LOGBRUSH red{BS_SOLID, 0x000000FF, 0};
  const HBRUSH brush = CreateBrushIndirect(&red);
  const HGDIOBJ previous = SelectObject(dc, brush);
  EXPECT_NE(previous, 0u);
  const HRGN everything = create(record_of({{0, 0, 8, 4}}), 48);
  FillRgn(dc, everything, brush);
  EXPECT_EQ(image.pixel(3, 2), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(5, 2), qRgb(0, 0, 0));
  EXPECT_EQ(SelectObject(dc, previous), brush);
  DeleteObject(brush);
  DeleteObject(everything);

  SelectClipRgn(dc, 0);
  DrawPicture(dc, 0, 0, white);
  EXPECT_EQ(image.pixel(6, 3), qRgb(255, 255, 255));
  DeleteDC(dc);
  EXPECT_EQ(live_objects(GdiKind::Brush), 0);
  EXPECT_EQ(live_objects(GdiKind::DeviceContext), 0);
}

TEST(DeviceContext, DrawingOnPixelsACopySharesLeavesTheCopyAsItWas) {
  forms::BackBuffer buffer;
  buffer.make(QSize(4, 1), Qt::black);
  const HDC dc = CreateImageDC(&buffer);
  QImage white_image(2, 1, QImage::Format_RGB32);
  white_image.fill(Qt::white);
  const forms::Picture white(white_image);
  const auto row = [](const QImage& image) {
    std::string text;
    for (int x = 0; x < image.width(); ++x)
      text += image.pixel(x, 0) == qRgb(0, 0, 0) ? 'B' : image.pixel(x, 0) == qRgb(255, 255, 255) ? 'W' : 'R';
    return text;
  };

  const QImage shown = buffer.image;  // as a window showing the buffer holds it
  DrawPicture(dc, 0, 0, white);
  EXPECT_EQ(row(shown), "BBBB");
  EXPECT_EQ(row(buffer.image), "WWBB");

  // A fill's painter takes its own pixels too, and what is drawn after it still lands in the buffer.
  const QImage before_fill = buffer.image;
  const LOGBRUSH red{BS_SOLID, 0x000000FF, 0};
  const HBRUSH brush = CreateBrushIndirect(&red);
  const HRGN everything = create(record_of({{0, 0, 4, 1}}), 48);
  FillRgn(dc, everything, brush);
  DrawPicture(dc, 2, 0, white);
  EXPECT_EQ(row(before_fill), "WWBB");
  EXPECT_EQ(row(buffer.image), "RRWW");
  DeleteObject(everything);
  DeleteObject(brush);
  DeleteDC(dc);
}

}  // namespace
}  // namespace win32
