// The benchmark's floor (bench/floor.h) makes exactly our frame, or its ratio says nothing:
// the same pixels in the back buffer and the same points in the outline, for every card
// state, and its outline a well-formed region.

#include <gtest/gtest.h>

#include <sstream>

#include "floor.h"
#include "sim_game.h"

namespace {

// Where two images differ: their count, and the first one found.
std::string pixel_differences(const QImage& ours, const QImage& floor) {
  if (ours.size() != floor.size()) return "sizes differ";
  int count = 0;
  std::ostringstream first;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x)
      if ((ours.pixel(x, y) & 0xFFFFFF) != (floor.pixel(x, y) & 0xFFFFFF) && count++ == 0)
        first << " first at (" << x << ", " << y << ")";
  return count == 0 ? "" : std::to_string(count) + " pixels differ," + first.str();
}

// The points of a region, read from its rectangles alone (so a malformed region cannot hide
// any), in the given area.
std::vector<bool> points(const QRegion& region, const QRect& area) {
  std::vector<bool> inside(static_cast<size_t>(area.width() * area.height()));
  for (const QRect& r : region)
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (area.contains(x, y)) inside[(y - area.top()) * area.width() + x - area.left()] = true;
  return inside;
}

std::string point_differences(const QRegion& ours, const QRegion& floor) {
  const QRect area = ours.boundingRect() | floor.boundingRect();
  const std::vector<bool> a = points(ours, area), b = points(floor, area);
  int count = 0;
  std::ostringstream first;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && count++ == 0)
      first << " first at (" << area.left() + static_cast<int>(i) % area.width() << ", "
            << area.top() + static_cast<int>(i) / area.width() << ")";
  return count == 0 ? "" : std::to_string(count) + " points differ," + first.str();
}

// What a region's rectangles must be: bands from top to bottom, each of one height and not
// overlapping the next; within a band, left to right, neither overlapping nor touching.
std::string malformation(const QRegion& region) {
  const QRect* previous = nullptr;
  for (const QRect& r : region) {
    if (previous != nullptr) {
      const bool same_band = r.top() == previous->top();
      if (same_band && r.bottom() != previous->bottom()) return "a band of two heights";
      if (same_band && r.left() <= previous->right() + 1) return "rectangles of a band overlap or touch";
      if (!same_band && r.top() <= previous->bottom()) return "bands overlap or are out of order";
    }
    previous = &r;
  }
  return "";
}

TEST(Floor, MakesExactlyOurFrameInEveryCardState) {
  const struct {
    const char* name;
    std::string strip;
  } cases[] = {
      {"all face down", std::string(52, '.')}, {"all edge-on", std::string(52, 'T')},
      {"all face up", std::string(52, 'U')},   {"all taken", std::string(52, '_')},
      {"mixed", bench::kMixedStrip},
  };
  test::SimGame game;
  game.start();
  bench::Floor floor;
  bench::Strip strip;
  for (int slot = 0; slot < kSlots; ++slot)
    strip.value[slot] = game.form.Card_value[slot] = static_cast<float>((17 * slot + 5) % 52);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::set_strip(game.form, c.strip);
    game.form.Draw_strip();
    strip.state = game.form.Card_state;
    const QRegion& floor_outline = floor.repaint(strip);
    ASSERT_TRUE(game.window().shape.has_value());
    EXPECT_EQ(pixel_differences(game.form.back_buffer(), floor.buffer()), "");
    EXPECT_EQ(point_differences(*game.window().shape, floor_outline), "");
    EXPECT_EQ(malformation(floor_outline), "");
    EXPECT_EQ(malformation(*game.window().shape), "");
  }
}

}  // namespace
