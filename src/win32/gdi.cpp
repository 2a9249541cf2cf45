/*
 * Emulates a small set of GDI calls on top of Qt. Regions, brushes and device contexts live in one
 * handle table, and the calls look their handles up there, reporting failure through their return
 * value when a lookup finds nothing. Region records become QRegion-backed objects that can be
 * combined, moved or copied out. A device context ties a back buffer to a clip and a selected
 * brush, and fills are painted into that buffer's image and noted in its log.
 */
#include "win32/gdi.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "win32/bands.h"

namespace win32 {

using namespace objects;

HRGN objects::create_region(const QRegion& region) { return table().add(Region(region)); }

namespace {

// An empty rectangle for an empty or inverted one.
QRect to_qrect(const RECT& r) {
  // RECT's right and bottom are exclusive while a QRect built from two corners includes both: {2,
  // 3, 10, 8} gives corners (2, 3) and (9, 7), 8 by 5 pixels.
  if (r.right <= r.left || r.bottom <= r.top) return {};
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

bool is_identity(const XFORM& x) {
  return x.eM11 == 1.0f && x.eM22 == 1.0f && x.eM12 == 0.0f && x.eM21 == 0.0f && x.eDx == 0.0f &&
         x.eDy == 0.0f;
}

}  // namespace

// Returns 0 for a record it does not accept. Only nCount decides how many rectangles are read;
// nRgnSize and rcBound are not consulted, and a count of zero makes an empty region.
HRGN ExtCreateRegion(const XFORM* transform, DWORD size, const RGNDATA* data) {
  if (data == nullptr || size < sizeof(RGNDATAHEADER)) return 0;
  if (transform != nullptr && !is_identity(*transform)) return 0;
  RGNDATAHEADER header;
  std::memcpy(&header, data, sizeof header);
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES) return 0;
  // Multiplied in 64 bits, since 0x10000000 rectangles of 16 bytes would wrap to 0 in 32. The
  // subtraction below cannot wrap because size was checked against the header first.
  const uint64_t needed = uint64_t{header.nCount} * sizeof(RECT);
  if (needed > size - sizeof(RGNDATAHEADER)) return 0;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data) + sizeof(RGNDATAHEADER);
  if (header.nCount == 1) {  // as most shapes are: built as it stands
    RECT r;
    std::memcpy(&r, bytes, sizeof r);
    return table().add_region(to_qrect(r));
  }
  QRegion region;
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT r;
    std::memcpy(&r, bytes + i * sizeof(RECT), sizeof r);
    // A union, so rectangles may overlap or come in any order, and inverted ones add nothing.
    region += to_qrect(r);
  }
  return table().add(Region(region));
}

// b is read in every mode except RGN_COPY. The result is complete before dst is assigned, so dst
// may be one of the operands; an unknown mode leaves dst as it was.
int objects::combine_values(Region& dst, Region& a, Region* b, int mode) {
  QRegion result;
  switch (mode) {
    case RGN_AND: result = a.value().intersected(b->value()); break;
    case RGN_OR: result = a.value().united(b->value()); break;
    case RGN_XOR: result = a.value().xored(b->value()); break;
    case RGN_DIFF: result = a.value().subtracted(b->value()); break;
    case RGN_COPY: result = a.value(); break;
    default: return ERROR;
  }
  dst = Region(result);
  return dst.complexity();
}

int OffsetRgn(HRGN region, int x, int y) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return ERROR;
  r->translate(x, y);
  return r->complexity();
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (brush == nullptr || brush->lbStyle != BS_SOLID) return 0;
  return table().add(Brush{brush->lbColor});
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* d = table().get<DeviceContext>(dc);
  // The stock brush is accepted without a table lookup, so a caller can put back the handle a
  // fresh context returned.
  if (d == nullptr || (object != kStockBrush && table().get<Brush>(object) == nullptr)) return 0;
  const HGDIOBJ previous = d->brush;
  d->brush = object;
  return previous;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  DeviceContext* d = table().get<DeviceContext>(dc);
  Region* r = table().get<Region>(region);
  const Brush* b = table().get<Brush>(brush);
  if (d == nullptr || r == nullptr || b == nullptr || d->buffer == nullptr) return FALSE;
  // Rectangle by rectangle, with no clip on the painter: a complex clip would hand the
  // work to helper threads.
  const QRegion area = d->clip ? r->value().intersected(d->clip->value()) : r->value();
  d->buffer->pixels(0, 0);  // its own pixels, before the painter takes them
  QPainter painter(&d->buffer->image);
  const QColor colour = to_qcolor(b->colour);
  for (const QRect& rect : area) {
    painter.fillRect(rect, colour);
    d->buffer->log.add(forms::DrawLog::kColourSource | colour.rgb(), QPoint(), rect);
  }
  return TRUE;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return 0x00FFFFFF;
    case COLOR_WINDOWTEXT: return 0x00000000;
    case COLOR_BTNFACE: return 0x00F0F0F0;
    default: return 0x00C0C0C0;
  }
}

HDC CreateImageDC(forms::BackBuffer* buffer) {
  return table().add(DeviceContext{buffer, std::nullopt, kStockBrush});
}

BOOL DeleteDC(HDC dc) { return table().remove(dc, true) ? TRUE : FALSE; }

// Copies the shape out of the table, which lets prepare_shapes delete the handle straight
// afterwards.
PreparedRegion::PreparedRegion(HRGN region) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return;
  valid_ = true;
  if (const QRect* one = r->single())
    single_ = *one;
  else
    many_ = r->value();
}

std::optional<QRegion> TakeRegion(HRGN region) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return std::nullopt;
  // Taken before the table entry is removed, as r points at that entry's object.
  QRegion data = r->taken();
  table().remove(region, false);
  return data;
}

// The pointer refers to the table's own object, so it must not be used after the region is
// deleted.
const QRegion* RegionData(HRGN region) {
  Region* r = table().get<Region>(region);
  return r == nullptr ? nullptr : &r->value();
}

QColor to_qcolor(COLORREF colour) {
  // A system colour carries its index in the low byte and is resolved before the channels are
  // split. Red is the lowest byte: 0x000000FF becomes (255, 0, 0).
  if (colour & kSystemColourFlag) colour = GetSysColor(static_cast<int>(colour & 0xFF));
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int live_objects(GdiKind kind) { return table().count(kind); }

}  // namespace win32
