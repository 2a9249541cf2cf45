#include "win32/gdi.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "win32/bands.h"

namespace win32 {
namespace {

// A region's value: the bands of base united with extra. A single rectangle needs no
// allocation, and a union that adds one rectangle to a larger region shares the larger one
// instead of copying it; the sum is made, in place where nothing else shares it, when the
// value is read or grows again. That is how a frame's outline grows: one shape at a time.
class Region {
 public:
  Region() = default;
  explicit Region(const QRect& rect) : extra_(rect) {}
  explicit Region(const QRegion& region) {
    if (!region.isEmpty()) base_ = std::make_shared<Bands>(region);
  }

  // a united with one rectangle.
  static Region with_rect(Region& a, const QRect& rect) {
    a.settle();
    Region sum;
    sum.base_ = a.base_;
    sum.extra_ = rect;
    return sum;
  }

  const QRegion& value() {
    static const QRegion kEmpty;
    settle();
    return base_ ? base_->region() : kEmpty;
  }
  // Null when the value is more than one rectangle.
  const QRect* single() const { return base_ ? nullptr : &extra_; }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION, without making the sum.
  int complexity() const {
    if (!base_) return extra_.isEmpty() ? NULLREGION : SIMPLEREGION;
    return base_->complexity_with(extra_);
  }
  // The rectangles that make up the value; they may overlap.
  template <class Visit>
  void for_each_rect(Visit visit) const {
    if (base_)
      for (const QRect& r : base_->region()) visit(r);
    if (!extra_.isEmpty()) visit(extra_);
  }
  void translate(int dx, int dy) {
    if (base_) {
      if (base_.use_count() > 1) base_ = std::make_shared<Bands>(*base_);
      base_->translate(dx, dy);
    }
    extra_.translate(dx, dy);
  }

 private:
  void settle() {
    if (extra_.isEmpty()) return;
    if (!base_)
      base_ = std::make_shared<Bands>(extra_);
    else if (base_.use_count() == 1)
      base_->add(extra_);
    else {
      base_ = std::make_shared<Bands>(*base_);
      base_->add(extra_);
    }
    extra_ = QRect();
  }

  std::shared_ptr<Bands> base_;
  QRect extra_;
};

struct Brush {
  COLORREF colour;
};
struct DeviceContext {
  forms::BackBuffer* buffer;
  std::optional<Region> clip;
  HBRUSH brush;
};
using Object = std::variant<std::monostate, Region, Brush, DeviceContext>;  // monostate: a free slot

// The stock brush every device context starts with; it is never deleted.
constexpr HBRUSH kStockBrush = 1;

// The platform's object table: process-wide, as on the system it stands in for. A handle
// is a slot number; a freed slot is handed out again, as the platform does with handles.
class HandleTable {
 public:
  template <class T>
  HGDIOBJ add(T&& object) {
    if (free_.empty()) {
      slots_.emplace_back(std::in_place_type<std::decay_t<T>>, std::forward<T>(object));
      return static_cast<HGDIOBJ>(slots_.size()) + kStockBrush;
    }
    const HGDIOBJ handle = free_.back();
    free_.pop_back();
    slot(handle).template emplace<std::decay_t<T>>(std::forward<T>(object));
    return handle;
  }
  template <class T>
  T* get(HGDIOBJ handle) {
    if (handle <= kStockBrush || handle - kStockBrush > slots_.size()) return nullptr;
    return std::get_if<T>(&slot(handle));
  }
  bool remove(HGDIOBJ handle) {
    return remove(handle, [](const Object&) { return true; });
  }
  // Frees the slot when it holds an object that may_go.
  template <class MayGo>
  bool remove(HGDIOBJ handle, MayGo may_go) {
    if (handle <= kStockBrush || handle - kStockBrush > slots_.size()) return false;
    Object& object = slot(handle);
    if (std::holds_alternative<std::monostate>(object) || !may_go(object)) return false;
    object = std::monostate{};
    free_.push_back(handle);
    return true;
  }
  int count(GdiKind kind) const {
    int n = 0;
    for (const Object& object : slots_)
      if (static_cast<int>(object.index()) == static_cast<int>(kind) + 1) ++n;
    return n;
  }

 private:
  Object& slot(HGDIOBJ handle) { return slots_[handle - kStockBrush - 1]; }

  std::vector<Object> slots_;
  std::vector<HGDIOBJ> free_;
};

// At namespace scope, not in a function: no guard to test on every call.
HandleTable g_table;
HandleTable& table() { return g_table; }

// An empty rectangle for an empty or inverted one.
QRect to_qrect(const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return {};
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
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
  if (header.nCount == 1) {  // as most shapes are: built as it stands
    RECT r;
    std::memcpy(&r, bytes, sizeof r);
    return table().add(Region(to_qrect(r)));
  }
  QRegion region;
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT r;
    std::memcpy(&r, bytes + i * sizeof(RECT), sizeof r);
    region += to_qrect(r);
  }
  return table().add(Region(std::move(region)));
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  Region* dst = table().get<Region>(destination);
  Region* a = table().get<Region>(source1);
  Region* b = table().get<Region>(source2);
  if (dst == nullptr || a == nullptr || (mode != RGN_COPY && b == nullptr)) return ERROR;
  if (mode == RGN_OR && b->single() != nullptr) {
    const QRect rect = *b->single();
    *dst = Region::with_rect(*a, rect);
    return dst->complexity();
  }
  QRegion result;
  switch (mode) {
    case RGN_AND: result = a->value().intersected(b->value()); break;
    case RGN_OR: result = a->value().united(b->value()); break;
    case RGN_XOR: result = a->value().xored(b->value()); break;
    case RGN_DIFF: result = a->value().subtracted(b->value()); break;
    case RGN_COPY: result = a->value(); break;
    default: return ERROR;
  }
  *dst = Region(std::move(result));
  return dst->complexity();
}

int OffsetRgn(HRGN region, int x, int y) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return ERROR;
  r->translate(x, y);
  return r->complexity();
}

int SelectClipRgn(HDC dc, HRGN region) {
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

BOOL DeleteObject(HGDIOBJ object) {
  // A device context goes with DeleteDC, the stock brush never.
  return table().remove(object, [](const Object& o) { return !std::holds_alternative<DeviceContext>(o); })
             ? TRUE
             : FALSE;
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

BOOL DeleteDC(HDC dc) {
  if (table().get<DeviceContext>(dc) == nullptr) return FALSE;
  return table().remove(dc) ? TRUE : FALSE;
}

void DrawPicture(HDC dc, int x, int y, const forms::Picture& picture) {
  DeviceContext* d = table().get<DeviceContext>(dc);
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

PreparedRegion::PreparedRegion(HRGN region) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return;
  valid_ = true;
  if (const QRect* one = r->single())
    single_ = *one;
  else
    many_ = r->value();
}

HRGN CreatePlacedRgn(const PreparedRegion& region, int dx, int dy) {
  if (!region.valid_) return 0;
  if (region.single_) return table().add(Region(region.single_->translated(dx, dy)));
  return table().add(Region(region.many_.translated(dx, dy)));
}

std::optional<QRegion> TakeRegion(HRGN region) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return std::nullopt;
  QRegion data = r->value();
  table().remove(region);
  return data;
}

const QRegion* RegionData(HRGN region) {
  Region* r = table().get<Region>(region);
  return r == nullptr ? nullptr : &r->value();
}

QColor to_qcolor(COLORREF colour) {
  if (colour & kSystemColourFlag) colour = GetSysColor(static_cast<int>(colour & 0xFF));
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int live_objects(GdiKind kind) { return table().count(kind); }

}  // namespace win32
