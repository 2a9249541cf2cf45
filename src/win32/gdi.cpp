#include "win32/gdi.h"

#include <QPainter>
#include <cstring>
#include <unordered_map>
#include <variant>

namespace win32 {
namespace {

struct Region {
  QRegion data;
};
struct Brush {
  COLORREF colour;
};
struct DeviceContext {
  QImage* image;
  std::optional<QRegion> clip;
  HBRUSH brush;
};
using Object = std::variant<Region, Brush, DeviceContext>;

// The stock brush every device context starts with; it is never deleted.
constexpr HBRUSH kStockBrush = 1;

// The platform's object table: process-wide, as on the system it stands in for.
class HandleTable {
 public:
  HGDIOBJ add(Object object) {
    do {
      ++next_;
    } while (next_ <= kStockBrush || objects_.contains(next_));
    objects_.emplace(next_, std::move(object));
    return next_;
  }
  template <class T>
  T* get(HGDIOBJ handle) {
    const auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : std::get_if<T>(&it->second);
  }
  bool remove(HGDIOBJ handle) { return objects_.erase(handle) > 0; }
  int count(GdiKind kind) const {
    int n = 0;
    for (const auto& [handle, object] : objects_)
      if (static_cast<int>(object.index()) == static_cast<int>(kind)) ++n;
    return n;
  }

 private:
  std::unordered_map<HGDIOBJ, Object> objects_;
  HGDIOBJ next_ = kStockBrush;
};

HandleTable& table() {
  static HandleTable t;
  return t;
}

int complexity(const QRegion& r) {
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool is_identity(const XFORM& x) {
  return x.eM11 == 1.0f && x.eM22 == 1.0f && x.eM12 == 0.0f && x.eM21 == 0.0f && x.eDx == 0.0f &&
         x.eDy == 0.0f;
}

}  // namespace

HRGN ExtCreateRegion(const XFORM* transform, DWORD size, const RGNDATA* data) {
  if (data == nullptr || size < sizeof(RGNDATAHEADER)) return 0;
  if (transform != nullptr && !is_identity(*transform)) return 0;
  RGNDATAHEADER header;
  std::memcpy(&header, data, sizeof header);
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES) return 0;
  const uint64_t needed = uint64_t{header.nCount} * sizeof(RECT);
  if (needed > size - sizeof(RGNDATAHEADER)) return 0;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data) + sizeof(RGNDATAHEADER);
  QRegion region;
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT r;
    std::memcpy(&r, bytes + i * sizeof(RECT), sizeof r);
    if (r.right > r.left && r.bottom > r.top)
      region += QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  }
  return table().add(Region{region});
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  Region* dst = table().get<Region>(destination);
  const Region* a = table().get<Region>(source1);
  const Region* b = table().get<Region>(source2);
  if (dst == nullptr || a == nullptr || (mode != RGN_COPY && b == nullptr)) return ERROR;
  QRegion result;
  switch (mode) {
    case RGN_AND: result = a->data.intersected(b->data); break;
    case RGN_OR: result = a->data.united(b->data); break;
    case RGN_XOR: result = a->data.xored(b->data); break;
    case RGN_DIFF: result = a->data.subtracted(b->data); break;
    case RGN_COPY: result = a->data; break;
    default: return ERROR;
  }
  dst->data = result;
  return complexity(result);
}

int OffsetRgn(HRGN region, int x, int y) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return ERROR;
  r->data.translate(x, y);
  return complexity(r->data);
}

int SelectClipRgn(HDC dc, HRGN region) {
  DeviceContext* d = table().get<DeviceContext>(dc);
  if (d == nullptr) return ERROR;
  if (region == 0) {
    d->clip.reset();
    return SIMPLEREGION;
  }
  const Region* r = table().get<Region>(region);
  if (r == nullptr) return ERROR;
  d->clip = r->data;
  return complexity(r->data);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (brush == nullptr || brush->lbStyle != BS_SOLID) return 0;
  return table().add(Brush{brush->lbColor});
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* d = table().get<DeviceContext>(dc);
  if (d == nullptr || (object != kStockBrush && table().get<Brush>(object) == nullptr)) return 0;
  const HGDIOBJ previous = d->brush;
  d->brush = object;
  return previous;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  DeviceContext* d = table().get<DeviceContext>(dc);
  const Region* r = table().get<Region>(region);
  const Brush* b = table().get<Brush>(brush);
  if (d == nullptr || r == nullptr || b == nullptr || d->image == nullptr) return FALSE;
  QPainter painter(d->image);
  if (d->clip) painter.setClipRegion(*d->clip);
  for (const QRect& rect : r->data) painter.fillRect(rect, to_qcolor(b->colour));
  return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object == kStockBrush || table().get<DeviceContext>(object) != nullptr) return FALSE;
  return table().remove(object) ? TRUE : FALSE;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return 0x00FFFFFF;
    case COLOR_WINDOWTEXT: return 0x00000000;
    case COLOR_BTNFACE: return 0x00F0F0F0;
    default: return 0x00C0C0C0;
  }
}

HDC CreateImageDC(QImage* image) { return table().add(DeviceContext{image, std::nullopt, kStockBrush}); }

BOOL DeleteDC(HDC dc) {
  if (table().get<DeviceContext>(dc) == nullptr) return FALSE;
  return table().remove(dc) ? TRUE : FALSE;
}

void DrawPicture(HDC dc, int x, int y, const QImage& picture) {
  DeviceContext* d = table().get<DeviceContext>(dc);
  if (d == nullptr || d->image == nullptr) return;
  QPainter painter(d->image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (d->clip) painter.setClipRegion(*d->clip);
  painter.drawImage(x, y, picture);
}

std::optional<QRegion> TakeRegion(HRGN region) {
  const Region* r = table().get<Region>(region);
  if (r == nullptr) return std::nullopt;
  QRegion data = r->data;
  table().remove(region);
  return data;
}

const QRegion* RegionData(HRGN region) {
  const Region* r = table().get<Region>(region);
  return r == nullptr ? nullptr : &r->data;
}

QColor to_qcolor(COLORREF colour) {
  if (colour & kSystemColourFlag) colour = GetSysColor(static_cast<int>(colour & 0xFF));
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int live_objects(GdiKind kind) { return table().count(kind); }

}  // namespace win32
