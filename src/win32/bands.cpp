#include "win32/bands.h"

#include <QVarLengthArray>
#include <algorithm>

#include "win32/types.h"

namespace win32 {
namespace {

// Most bands of an outline hold a run for each group of cards.
constexpr size_t kRunsAhead = 16;
// And a strip's outline has three bands: the cards' upper and lower parts and the anchor.
constexpr size_t kBandsAhead = 4;

}  // namespace

Bands::Bands(const QRect& rect) { add(Span::of(rect)); }

Bands::Bands(const QRegion& region) {
  // A QRegion's rectangles come band by band from the top, left to right in a band.
  for (const QRect& r : region) {
    const Span s = Span::of(r);
    if (bands_.empty() || bands_.back().top != s.top) {
      bands_.push_back({s.top, s.bottom, {}});
      bands_.back().runs.reserve(kRunsAhead);
    }
    bands_.back().runs.push_back({s.left, s.right});
  }
  if (!bands_.empty()) {
    const QRect bound = region.boundingRect();
    left_ = bound.left();
    right_ = bound.left() + bound.width();
  }
  region_ = region;
  region_made_ = true;
}

void Bands::push_run(std::vector<Run>& runs, int left, int right) { runs.push_back({left, right}); }

void Bands::add_run_between(std::vector<Run>& runs, int left, int right) {
  // The runs that overlap or touch [left, right) become one.
  auto first =
      std::lower_bound(runs.begin(), runs.end(), left, [](const Run& r, int x) { return r.right < x; });
  auto last = first;
  while (last != runs.end() && last->left <= right) ++last;
  if (first == last) {
    runs.insert(first, {left, right});
    return;
  }
  first->left = std::min(first->left, left);
  first->right = std::max((last - 1)->right, right);
  runs.erase(first + 1, last);
}

std::vector<Bands::Band>::const_iterator Bands::search_band_below(int y) const {
  return std::lower_bound(bands_.begin(), bands_.end(), y,
                          [](const Band& b, int row) { return b.bottom <= row; });
}

void Bands::add_new(const Span& span) {
  bands_.reserve(kBandsAhead);
  region_made_ = false;
  gap_known_ = false;
  left_ = span.left;
  right_ = span.right;
  add_across(bands_.begin(), span);
}

void Bands::add_across(std::vector<Band>::iterator at, const Span& span) {
  const int left = span.left, right = span.right, bottom = span.bottom;
  for (int y = span.top; y < bottom;) {
    if (at == bands_.end() || at->top >= bottom) {  // no band left in these rows
      at = bands_.insert(at, {y, bottom, {}});
      at->runs.reserve(kRunsAhead);
      at->runs.push_back({left, right});
      return;
    }
    if (at->top > y) {  // rows between bands: a band of their own
      const int next = at->top;
      at = bands_.insert(at, {y, next, {}});
      at->runs.reserve(kRunsAhead);
      at->runs.push_back({left, right});
      ++at;
      y = next;
      continue;
    }
    if (at->top < y) {  // the band starts above the rectangle: its rows above stay as they are
      at = bands_.insert(at, {at->top, y, at->runs});
      ++at;
      at->top = y;
    }
    if (at->bottom > bottom) {  // it ends below: so do its rows below
      at = bands_.insert(at, {y, bottom, at->runs});
      (at + 1)->top = bottom;
    }
    add_run(at->runs, left, right);
    y = at->bottom;
    ++at;
  }
}

void Bands::translate(int dx, int dy) {
  for (Band& band : bands_) {
    band.top += dy;
    band.bottom += dy;
    for (Run& run : band.runs) {
      run.left += dx;
      run.right += dx;
    }
  }
  left_ += dx;
  right_ += dx;
  gap_x_ += dx;
  gap_y_ += dy;
  if (region_made_) region_.translate(dx, dy);
}

bool Bands::contains(const Span& span) const {
  if (span.empty()) return true;
  const int left = span.left, right = span.right, bottom = span.bottom;
  int y = span.top;
  for (auto band = band_below(y); y < bottom; ++band) {
    if (band == bands_.end() || band->top > y) return false;
    // The one run that can hold the columns is the first that reaches their right end.
    const auto run = std::lower_bound(band->runs.begin(), band->runs.end(), right,
                                      [](const Run& r, int x) { return r.right < x; });
    if (run == band->runs.end() || run->left > left) return false;
    y = band->bottom;
  }
  return true;
}

int Bands::complexity() const {
  if (bands_.empty()) return NULLREGION;
  for (auto band = bands_.begin(); band != bands_.end(); ++band) {
    if (band->runs.size() != 1 || band->runs.front() != bands_.front().runs.front()) return COMPLEXREGION;
    if (band != bands_.begin() && band->top != (band - 1)->bottom) return COMPLEXREGION;
  }
  return SIMPLEREGION;
}

[[gnu::noinline]] void Bands::find_gap() const {
  for (auto band = bands_.begin(); band != bands_.end(); ++band) {
    gap_known_ = true;
    if (band != bands_.begin() && band->top > (band - 1)->bottom) {  // rows between two bands
      gap_x_ = left_;
      gap_y_ = (band - 1)->bottom;
      return;
    }
    if (band->runs.front().left > left_) {
      gap_x_ = left_;
      gap_y_ = band->top;
      return;
    }
    if (band->runs.front().right < right_) {  // after the first run, or right of it
      gap_x_ = band->runs.front().right;
      gap_y_ = band->top;
      return;
    }
  }
  gap_known_ = false;
}

bool Bands::fills_bound_with(const Span& extra) const {
  // One rectangle exactly when the points of the sum's bounding rectangle that extra leaves
  // out (above it, below it, left and right of it) are all in this region.
  const int left = std::min(left_, extra.left), right = std::max(right_, extra.right);
  const int top = std::min(bands_.front().top, extra.top);
  const int bottom = std::max(bands_.back().bottom, extra.bottom);
  return contains({left, top, right, extra.top}) && contains({left, extra.bottom, right, bottom}) &&
         contains({left, extra.top, extra.left, extra.bottom}) &&
         contains({extra.right, extra.top, right, extra.bottom});
}

const QRegion& Bands::region() const {
  if (region_made_) return region_;
  // An outline's rectangles fit on the stack: a strip has one for each group of cards.
  QVarLengthArray<QRect, 64> rects;
  qsizetype band_start = 0;  // the first rectangle of the last band written
  for (auto band = bands_.begin(); band != bands_.end(); ++band) {
    // A band right under one of the same runs only makes that one taller.
    if (band != bands_.begin() && band->top == (band - 1)->bottom && band->runs == (band - 1)->runs) {
      for (qsizetype i = band_start; i < rects.size(); ++i) rects[i].setBottom(band->bottom - 1);
      continue;
    }
    band_start = rects.size();
    for (const Run& run : band->runs)
      rects.emplace_back(run.left, band->top, run.right - run.left, band->bottom - band->top);
  }
  region_.setRects(rects.constData(), static_cast<int>(rects.size()));
  region_made_ = true;
  return region_;
}

}  // namespace win32
