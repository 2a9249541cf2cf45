#pragma once
// A region as bands of rows, each with its runs of columns: what a region grows in as it
// takes one rectangle after another. A rectangle lands in the bands of its rows, so
// rectangles of rows that alternate (a card's upper part, its lower part, the next card's
// upper part) cost the same as rectangles side by side: growing by n rectangles is linear
// in n, where a QRegion's own union of each would copy all it holds.

#include <QRegion>
#include <algorithm>
#include <vector>

#include "win32/types.h"

namespace win32 {

// Columns [left, right) of rows [top, bottom): the edges as bands hold them.
struct Span {
  int left, top, right, bottom;
  static Span of(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
  bool empty() const { return right <= left || bottom <= top; }
  bool holds(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

class Bands {
 public:
  explicit Bands(const QRect& rect);
  explicit Bands(const QRegion& region);

  // United with rect, in place.
  void add(const QRect& rect) { add(Span::of(rect)); }
  void add(const Span& span) {
    if (span.empty()) return;
    if (bands_.empty()) return add_new(span);
    region_made_ = false;
    if (gap_known_ && span.holds(gap_x_, gap_y_)) gap_known_ = false;
    left_ = std::min(left_, span.left);
    right_ = std::max(right_, span.right);
    auto at = bands_.begin() + (band_below(span.top) - bands_.cbegin());
    // A band of exactly these rows, as each part of a card finds its own: a run is all it takes.
    if (at != bands_.end() && at->top == span.top && at->bottom == span.bottom)
      add_run(at->runs, span.left, span.right);
    else
      add_across(at, span);
  }
  void translate(int dx, int dy);

  // NULLREGION, SIMPLEREGION or COMPLEXREGION of this region united with extra, which is
  // not added. Inline, and all but the gap's search free of effects: a caller that does not
  // use the answer pays for no more than that search.
  int complexity_with(const QRect& rect) const {
    const Span extra = Span::of(rect);
    if (extra.empty()) return complexity();
    if (bands_.empty()) return SIMPLEREGION;
    if (!gap_known_) find_gap();
    if (gap_known_ && !extra.holds(gap_x_, gap_y_)) return COMPLEXREGION;
    return fills_bound_with(extra) ? SIMPLEREGION : COMPLEXREGION;
  }
  bool empty() const { return bands_.empty(); }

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
  // United with [left, right), at the end of runs as a strip grows, else in between.
  static void add_run(std::vector<Run>& runs, int left, int right) {
    if (runs.empty() || runs.back().right < left) {  // right of all: as a strip grows
      if (runs.size() < runs.capacity())
        runs.push_back({left, right});
      else
        push_run(runs, left, right);
    } else if (runs.back().left <= left)  // from within the last run or its end on: as a group grows
      runs.back().right = std::max(runs.back().right, right);
    else
      add_run_between(runs, left, right);
  }
  static void add_run_between(std::vector<Run>& runs, int left, int right);
  static void push_run(std::vector<Run>& runs, int left, int right);
  // The first band of an empty region.
  void add_new(const Span& span);
  // United with span from band at on, splitting bands and filling the rows between them.
  void add_across(std::vector<Band>::iterator at, const Span& span);
  // The first band that ends below row y: the first or the last, as a strip's upper and
  // lower parts find theirs, or one between.
  std::vector<Band>::const_iterator band_below(int y) const {
    if (bands_.empty() || bands_.front().bottom > y) return bands_.begin();
    if (bands_.back().top <= y) return bands_.back().bottom > y ? bands_.end() - 1 : bands_.end();
    return search_band_below(y);
  }
  std::vector<Band>::const_iterator search_band_below(int y) const;
  bool contains(const Span& span) const;
  [[gnu::pure]] int complexity() const;
  // Whether this region and extra make their bounding rectangle.
  [[gnu::pure]] bool fills_bound_with(const Span& extra) const;
  // Looks for a point of the bounding rectangle outside the region.
  void find_gap() const;

  std::vector<Band> bands_;   // from the top, apart
  int left_ = 0, right_ = 0;  // the columns the runs reach, when there are bands
  // A point of the bounding rectangle outside the region, when one is known: it stays one
  // until a rectangle covers it, so most unions are told apart from a rectangle at once.
  mutable int gap_x_ = 0, gap_y_ = 0;
  mutable bool gap_known_ = false;
  mutable QRegion region_;
  mutable bool region_made_ = false;
};

}  // namespace win32
