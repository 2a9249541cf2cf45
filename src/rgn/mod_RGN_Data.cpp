/*
 * Holds the shape tables and builds the built-in records from constant pixel rectangles, each a
 * region header with its rectangles behind it; filling them leaves RGN_Loaded alone, so the caller
 * has to set it.
 */
#include "rgn/mod_RGN_Data.h"

#include <algorithm>
#include <initializer_list>

namespace mod_RGN_Data {

std::array<RGN_Shape, kTableSize> RGN_Table{};
std::array<RGN_UserShape, kUserTableSize> RGN_UserTable{};
int16_t RGN_Loaded = 0;

namespace {

using win32::RECT;

// The sample glyph's black runs, row by row, left to right.
constexpr RECT kGlyphRuns[] = {
#include "assets/glyph_runs.inc"
};
// Buffer holds 117 rectangles and fill copies without a bounds check, so a longer run list would
// write past its end.
static_assert(std::size(kGlyphRuns) == 116);

// Card outlines inside an 11 x 16 picture, right and bottom exclusive.
constexpr RECT kWholeCard{1, 1, 10, 14};
constexpr RECT kEdgeOn{4, 1, 7, 14};
constexpr RECT kSuitPart{1, 8, 10, 14};
constexpr RECT kRankPart{1, 1, 10, 8};

void fill(RGN_Shape& shape, const RECT* first, const RECT* last) {
  shape = RGN_Shape{};
  const auto count = static_cast<win32::DWORD>(last - first);
  // The bounds grow from the first rectangle, so the range must not be empty.
  RECT bound = *first;
  for (const RECT* r = first; r != last; ++r) {
    bound = {std::min(bound.left, r->left), std::min(bound.top, r->top), std::max(bound.right, r->right),
             std::max(bound.bottom, r->bottom)};
  }
  // nRgnSize counts the rectangles alone, without the header: 116 runs of 16 bytes make 1856.
  shape.rdh = {.dwSize = sizeof(win32::RGNDATAHEADER),
               .iType = win32::RDH_RECTANGLES,
               .nCount = count,
               .nRgnSize = count * static_cast<win32::DWORD>(sizeof(RECT)),
               .rcBound = bound};
  std::copy(first, last, shape.Buffer);
}

void fill(RGN_Shape& shape, const RECT& only) { fill(shape, &only, &only + 1); }

}  // namespace

void RGN_LoadTable() {
  fill(RGN_Table[0], kWholeCard);
  fill(RGN_Table[1], kEdgeOn);
  fill(RGN_Table[2], std::begin(kGlyphRuns), std::end(kGlyphRuns));
  for (int suit = 3; suit <= 6; ++suit) fill(RGN_Table[suit], kSuitPart);
  for (int rank = 7; rank <= 32; ++rank) fill(RGN_Table[rank], kRankPart);
}

}  // namespace mod_RGN_Data
