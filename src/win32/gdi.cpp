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
namespace {

// A region's value: the bands of base united with extra. A single rectangle needs no
// allocation, and a union that adds one rectangle to a larger region shares the larger one
// instead of copying it; the sum is made, in place where nothing else shares it, when the
// value is read or grows again. That is how a frame's outline grows: one shape at a time,
// the union taking over the bands of the region it grew from once that one is deleted.
class Region {
 public:
  Region() = default;
  explicit Region(const QRect& rect) : extra_(rect) {}
  explicit Region(const QRegion& region) {
    if (!region.isEmpty()) base_ = new Shared{Bands(region)};
  }
  Region(const Region& other) : base_(other.base_), extra_(other.extra_) {
    if (base_ != nullptr) ++base_->users;
  }
  Region& operator=(const Region& other) {
    if (other.base_ != nullptr) ++other.base_->users;
    release();
    base_ = other.base_;
    extra_ = other.extra_;
    return *this;
  }
  Region(Region&& other) noexcept : base_(std::exchange(other.base_, nullptr)), extra_(other.extra_) {}
  Region& operator=(Region&& other) noexcept {
    if (this != &other) {
      release();
      base_ = std::exchange(other.base_, nullptr);
      extra_ = other.extra_;
    }
    return *this;
  }
  ~Region() { release(); }

  // Becomes a united with one rectangle; a may be this region.
  void become_union(Region& a, const QRect& rect) {
    a.settle();
    if (&a != this) {
      if (a.base_ != nullptr) ++a.base_->users;
      release();
      base_ = a.base_;
    }
    extra_ = rect;
  }
  // Becomes one rectangle (or nothing), letting go of any bands.
  void reset(const QRect& rect = QRect()) {
    release();
    base_ = nullptr;
    extra_ = rect;
  }

  // The value to hand over: one rectangle without making bands for it.
  QRegion taken() { return base_ == nullptr ? QRegion(extra_) : value(); }
  const QRegion& value() {
    static const QRegion kEmpty;
    settle();
    return base_ != nullptr ? base_->bands.region() : kEmpty;
  }
  // Null when the value is more than one rectangle.
  const QRect* single() const { return base_ != nullptr ? nullptr : &extra_; }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION, without making the sum.
  int complexity() const {
    if (base_ == nullptr) return extra_.isEmpty() ? NULLREGION : SIMPLEREGION;
    return base_->bands.complexity_with(extra_);
  }
  // The rectangles that make up the value; they may overlap.
  template <class Visit>
  void for_each_rect(Visit visit) const {
    if (base_ != nullptr)
      for (const QRect& r : base_->bands.region()) visit(r);
    if (!extra_.isEmpty()) visit(extra_);
  }
  void translate(int dx, int dy) {
    if (base_ != nullptr) {
      own();
      base_->bands.translate(dx, dy);
    }
    extra_.translate(dx, dy);
  }

 private:
  // Bands and the regions that hold them; counted by hand, as the table is used from one
  // thread only.
  struct Shared {
    Bands bands;
    int users = 1;
  };

  void release() {
    if (base_ != nullptr && --base_->users == 0) destroy(base_);
  }
  [[gnu::noinline]] static void destroy(Shared* shared) { delete shared; }
  // The bands for this region alone, copied when another region holds them too.
  [[gnu::noinline]] void own() {
    if (base_->users == 1) return;
    --base_->users;
    base_ = new Shared{base_->bands};
  }
  void settle() {
    if (extra_.isEmpty()) return;
    if (base_ == nullptr || base_->users != 1) return settle_apart();
    base_->bands.add(extra_);
    extra_ = QRect();
  }
  // The sum in bands of its own.
  [[gnu::noinline]] void settle_apart() {
    if (base_ == nullptr)
      base_ = new Shared{Bands(extra_)};
    else {
      own();
      base_->bands.add(extra_);
    }
    extra_ = QRect();
  }

  Shared* base_ = nullptr;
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

// The stock brush every device context starts with; it is never deleted.
constexpr HBRUSH kStockBrush = 1;

// The platform's object table: process-wide, as on the system it stands in for. A handle
// is a slot number; a freed slot is handed out again, the last freed first, as the platform
// does with handles. A slot has room for each kind of object and the free slots are chained
// through themselves, so making and deleting an object allocate nothing.
class HandleTable {
 public:
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t tag_of(GdiKind kind) { return static_cast<uint8_t>(static_cast<int>(kind) + 1); }

  struct Slot {
    uint8_t tag = kFree;  // what the slot holds: kFree or tag_of a kind
    HGDIOBJ next_free = 0;
    Region region;
    Brush brush{};
    DeviceContext dc{};
  };

  // A free slot, now holding a live object of that kind as a freed slot leaves it.
  std::pair<HGDIOBJ, Slot*> add(GdiKind kind) {
    if (free_ == 0) grow();
    const HGDIOBJ handle = free_;
    Slot& s = slot(handle);
    free_ = s.next_free;
    s.tag = tag_of(kind);
    return {handle, &s};
  }
  template <class T>
  HGDIOBJ add(T&& object) {
    using Kind = std::decay_t<T>;
    if constexpr (std::is_same_v<Kind, Region>) {
      const auto [handle, s] = add(GdiKind::Region);
      s->region = std::forward<T>(object);
      return handle;
    } else if constexpr (std::is_same_v<Kind, Brush>) {
      const auto [handle, s] = add(GdiKind::Brush);
      s->brush = std::forward<T>(object);
      return handle;
    } else {
      const auto [handle, s] = add(GdiKind::DeviceContext);
      s->dc = std::forward<T>(object);
      return handle;
    }
  }
  HRGN add_region(const QRect& rect) {
    const auto [handle, s] = add(GdiKind::Region);
    s->region.reset(rect);
    return handle;
  }
  template <class T>
  T* get(HGDIOBJ handle) {
    if constexpr (std::is_same_v<T, Region>) {
      Slot* s = find(handle, GdiKind::Region);
      return s != nullptr ? &s->region : nullptr;
    } else if constexpr (std::is_same_v<T, Brush>) {
      Slot* s = find(handle, GdiKind::Brush);
      return s != nullptr ? &s->brush : nullptr;
    } else {
      Slot* s = find(handle, GdiKind::DeviceContext);
      return s != nullptr ? &s->dc : nullptr;
    }
  }
  // Frees the slot of a live object: a device context only when device_context is set,
  // anything else only when it is not.
  bool remove(HGDIOBJ handle, bool device_context) {
    if (!in_table(handle)) return false;
    Slot& s = slot(handle);
    if (s.tag == kFree || (s.tag == tag_of(GdiKind::DeviceContext)) != device_context) return false;
    if (s.tag == tag_of(GdiKind::Region))
      s.region.reset();
    else if (s.tag == tag_of(GdiKind::DeviceContext))
      s.dc.clip.reset();
    s.tag = kFree;
    s.next_free = free_;
    free_ = handle;
    return true;
  }
  int count(GdiKind kind) const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [kind](const Slot& s) { return s.tag == tag_of(kind); }));
  }

 private:
  // Handles start after the stock brush.
  static constexpr HGDIOBJ kFirst = kStockBrush + 1;

  bool in_table(HGDIOBJ handle) const { return handle - kFirst < slots_size_; }
  Slot& slot(HGDIOBJ handle) { return slots_[handle - kFirst]; }
  Slot* find(HGDIOBJ handle, GdiKind kind) {
    if (!in_table(handle)) return nullptr;
    Slot& s = slot(handle);
    return s.tag == tag_of(kind) ? &s : nullptr;
  }
  // One more free slot.
  [[gnu::noinline]] void grow() {
    slots_.emplace_back();
    slots_size_ = static_cast<HGDIOBJ>(slots_.size());
    free_ = slots_size_ - 1 + kFirst;
  }

  std::vector<Slot> slots_;
  HGDIOBJ slots_size_ = 0;
  HGDIOBJ free_ = 0;  // the first free slot, 0 when none is
};

// At namespace scope, not in a function: no guard to test on every call.
HandleTable g_table;
HandleTable& table() { return g_table; }

// A region of more than one rectangle, as few are.
[[gnu::noinline]] HRGN create_region(const QRegion& region) { return table().add(Region(region)); }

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
    return table().add_region(to_qrect(r));
  }
  QRegion region;
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT r;
    std::memcpy(&r, bytes + i * sizeof(RECT), sizeof r);
    region += to_qrect(r);
  }
  return table().add(Region(region));
}

namespace {

// Any mode and any operands, through the sum of each.
[[gnu::noinline]] int combine_values(Region& dst, Region& a, Region* b, int mode) {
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

}  // namespace

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  Region* dst = table().get<Region>(destination);
  Region* a = table().get<Region>(source1);
  Region* b = table().get<Region>(source2);
  if (dst == nullptr || a == nullptr || (mode != RGN_COPY && b == nullptr)) return ERROR;
  if (mode == RGN_OR && b->single() != nullptr) {  // as an outline grows
    const QRect rect = *b->single();
    dst->become_union(*a, rect);
    return dst->complexity();
  }
  return combine_values(*dst, *a, b, mode);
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
  return table().remove(object, false) ? TRUE : FALSE;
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
  if (region.single_) return table().add_region(region.single_->translated(dx, dy));
  return create_region(region.many_.translated(dx, dy));
}

std::optional<QRegion> TakeRegion(HRGN region) {
  Region* r = table().get<Region>(region);
  if (r == nullptr) return std::nullopt;
  QRegion data = r->taken();
  table().remove(region, false);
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
