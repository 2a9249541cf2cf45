#pragma once
// A region as bands of rows, each with its runs of columns: what a region grows in as it
// takes one rectangle after another. A rectangle lands in the bands of its rows, so
// rectangles of rows that alternate (a card's upper part, its lower part, the next card's
// upper part) cost the same as rectangles side by side: growing by n rectangles is linear
// in n, where a QRegion's own union of each would copy all it holds.

#include <QRegion>
#include <vector>

namespace win32 {

class Bands {
 public:
  explicit Bands(const QRect& rect);
  explicit Bands(const QRegion& region);

  // United with rect, in place.
  void add(const QRect& rect);
  void translate(int dx, int dy);

  bool contains(const QRect& rect) const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION of this region united with extra, which is
  // not added.
  int complexity_with(const QRect& extra) const;
  QRect bounding_rect() const { return bound_; }

  // The same points as a QRegion, in its own form: bands from the top, runs from the left,
  // neighbouring bands of equal runs merged. Made once until the region changes.
  const QRegion& region() const;

 private:
  struct Run {
    int left, right;  // columns, right exclusive
    friend bool operator==(const Run&, const Run&) = default;
  };
  struct Band {
    int top, bottom;  // rows, bottom exclusive
    std::vector<Run> runs;
  };
  static void add_run(std::vector<Run>& runs, int left, int right);
  // The first band that ends below row y.
  std::vector<Band>::const_iterator band_below(int y) const;
  int complexity() const;
  // Looks for a point of the bounding rectangle outside the region.
  void find_gap() const;

  std::vector<Band> bands_;  // from the top, apart
  QRect bound_;
  // A point of the bounding rectangle outside the region, when one is known: it stays one
  // until a rectangle covers it, so most unions are told apart from a rectangle at once.
  mutable QPoint gap_;
  mutable bool gap_known_ = false;
  mutable QRegion region_;
  mutable bool region_made_ = false;
};

}  // namespace win32
