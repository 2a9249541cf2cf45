#pragma once
// Regions, brushes and device contexts: our stand-ins for the GDI calls the toolkit
// makes. Objects live in one process-wide table of 32-bit handles, as the platform's
// do; QRegion and QImage hold their data.

#include <QImage>
#include <QRegion>
#include <optional>

#include "forms/back_buffer.h"
#include "win32/gdi_objects.h"
#include "win32/types.h"

namespace win32 {

// Null when the header is not a rectangle header of 32 bytes, or the rectangles it
// counts do not fit in size bytes. The transform must be the identity or null.
HRGN ExtCreateRegion(const XFORM* transform, DWORD size, const RGNDATA* data);
inline int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
int OffsetRgn(HRGN region, int x, int y);
// The device context keeps a copy of region; null removes the clipping.
inline int SelectClipRgn(HDC dc, HRGN region);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// Returns the previously selected object of the same kind.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
inline BOOL DeleteObject(HGDIOBJ object);
COLORREF GetSysColor(int index);

// Our own additions for the forms toolkit, in the same table.

// A device context drawing into buffer, which must outlive it, noting each drawing in its log.
HDC CreateImageDC(forms::BackBuffer* buffer);
BOOL DeleteDC(HDC dc);
// Copies picture to (x, y) pixels of the context's buffer, inside its clipping.
inline void DrawPicture(HDC dc, int x, int y, const forms::Picture& picture);
// A region made once and kept outside the handle table, to be placed again and again.
class PreparedRegion {
 public:
  PreparedRegion() = default;  // none: placing it gives no region
  // The points of region as they are now; none when the handle is not a region.
  explicit PreparedRegion(HRGN region);

 private:
  friend HRGN CreatePlacedRgn(const PreparedRegion& region, int dx, int dy);
  bool valid_ = false;
  std::optional<QRect> single_;  // the points, when they are at most one rectangle
  QRegion many_;                 // else
};
// A new region: the prepared one moved by (dx, dy) pixels; null when there is none.
inline HRGN CreatePlacedRgn(const PreparedRegion& region, int dx, int dy);

// Removes a region from the table and hands its data to the caller: what a window
// does when it takes ownership of a region.
std::optional<QRegion> TakeRegion(HRGN region);
// Reads a live region; null when the handle is not one.
const QRegion* RegionData(HRGN region);

QColor to_qcolor(COLORREF colour);

// How many objects of a kind are alive: lets tests prove nothing leaks.
int live_objects(GdiKind kind);

// The calls a repaint makes for every shape, in their callers; the rare cases run out of line.

namespace objects {
// Any mode and any operands, through the sum of each.
int combine_values(Region& dst, Region& a, Region* b, int mode);
// A region of more than one rectangle, as few are.
HRGN create_region(const QRegion& region);
}  // namespace objects

inline int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  using objects::Region, objects::table;
  Region* dst = table().get<Region>(destination);
  Region* a = table().get<Region>(source1);
  Region* b = table().get<Region>(source2);
  if (dst == nullptr || a == nullptr || (mode != RGN_COPY && b == nullptr)) return ERROR;
  if (mode == RGN_OR && b->single() != nullptr) {  // as an outline grows
    const QRect rect = *b->single();
    dst->become_union(*a, rect);
    return dst->complexity();
  }
  return objects::combine_values(*dst, *a, b, mode);
}

inline int SelectClipRgn(HDC dc, HRGN region) {
  using objects::Region, objects::DeviceContext, objects::table;
  DeviceContext* d = table().get<DeviceContext>(dc);
  if (d == nullptr) return ERROR;
  if (region == 0) {
    d->clip.reset();
    return SIMPLEREGION;
  }
  Region* r = table().get<Region>(region);
  if (r == nullptr) return ERROR;
  d->clip = *r;
  return r->complexity();
}

inline BOOL DeleteObject(HGDIOBJ object) {
  // A device context goes with DeleteDC, the stock brush never.
  return objects::table().remove(object, false) ? TRUE : FALSE;
}

inline HRGN CreatePlacedRgn(const PreparedRegion& region, int dx, int dy) {
  if (!region.valid_) return 0;
  if (region.single_) return objects::table().add_region(region.single_->translated(dx, dy));
  return objects::create_region(region.many_.translated(dx, dy));
}

inline void DrawPicture(HDC dc, int x, int y, const forms::Picture& picture) {
  objects::DeviceContext* d = objects::table().get<objects::DeviceContext>(dc);
  if (d == nullptr || d->buffer == nullptr) return;
  forms::BackBuffer& target = *d->buffer;
  // Where the picture lies on the buffer, right and bottom exclusive.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + picture.width(), target.width());
  const int bottom = std::min(y + picture.height(), target.height());
  // The part inside one rectangle of the clipping, copied row by row: picture and buffer
  // share their format.
  const auto copy = [&](const QRect& clip) {
    const int l = std::max(left, clip.left()), t = std::max(top, clip.top());
    const int r = std::min(right, clip.right() + 1), b = std::min(bottom, clip.bottom() + 1);
    if (l >= r || t >= b) return;
    const auto row_bytes = static_cast<size_t>(r - l) * sizeof(QRgb);
    const qsizetype to_stride = target.stride(), from_stride = picture.stride();
    auto* to = reinterpret_cast<uchar*>(target.pixels(l, t));
    const auto* from = reinterpret_cast<const uchar*>(picture.at(l - x, t - y));
    for (int row = t; row < b; ++row, to += to_stride, from += from_stride) std::memcpy(to, from, row_bytes);
    target.log.add(picture.key(), QPoint(x, y), QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
  };
  // A clip of one rectangle is one copy. Otherwise part by part of the clipping, never a
  // painter with a complex clip: that would hand the work to helper threads.
  if (!d->clip)
    copy(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
  else if (const QRect* one = d->clip->single())
    copy(*one);
  else
    d->clip->for_each_rect(copy);
}

}  // namespace win32
