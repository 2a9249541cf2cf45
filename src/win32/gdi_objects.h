#pragma once
// The objects behind the handles and the table that holds them, here so that the calls a
// repaint makes for every shape compile into their callers.

#include <QRect>
#include <QRegion>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "forms/back_buffer.h"
#include "win32/bands.h"
#include "win32/types.h"

namespace win32 {

enum class GdiKind { Region, Brush, DeviceContext };

namespace objects {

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

// At namespace scope, not in a function: no guard to test on every call, and made before
// any code runs.
inline constinit HandleTable g_table;
inline HandleTable& table() { return g_table; }

}  // namespace objects
}  // namespace win32
