#include "forms/back_buffer.h"

#include <algorithm>

namespace forms {
namespace {

// How far ahead a drawing is looked for in the other log: a card that turns face up
// draws two shapes where it drew one.
constexpr size_t kLookAhead = 4;

}  // namespace

void BackBuffer::make(QSize size, QColor colour) {
  image = QImage(size, kBackBufferFormat);
  spare_ = QImage();
  width_ = image.width();
  height_ = image.height();
  stride_ = image.bytesPerLine();
  clear(colour);
}

void BackBuffer::clear(QColor colour) {
  // Pixels the screen still shares are left to it; the ones it showed before and has let go
  // of since are used again. Assigned in place: whoever holds the buffer keeps pointing at it.
  if (!image.isDetached()) {
    image.swap(spare_);
    if (!image.isDetached() || image.size() != spare_.size())
      image = QImage(spare_.size(), kBackBufferFormat);
  }
  bits_ = image.bits();
  image.fill(colour);
  log.clear(colour.rgb(), image.size());
}

void BackBuffer::own() { bits_ = image.bits(); }

QRegion DrawLog::changes_since(const DrawLog& before) const {
  if (colour_ != before.colour_ || size_ != before.size_) return QRegion(QRect(QPoint(), size_));
  const std::vector<Entry>& old = before.entries_;
  const std::vector<Entry>& now = entries_;
  QRegion changed;
  size_t i = 0, j = 0;
  // The drawings both made, in the same order, are passed over; each of the others changed
  // its pixels.
  while (i < old.size() && j < now.size()) {
    if (old[i] == now[j]) {
      ++i, ++j;
      continue;
    }
    const auto old_end = old.begin() + static_cast<ptrdiff_t>(std::min(old.size(), i + 1 + kLookAhead));
    const auto now_end = now.begin() + static_cast<ptrdiff_t>(std::min(now.size(), j + 1 + kLookAhead));
    if (const auto found = std::find(old.begin() + static_cast<ptrdiff_t>(i) + 1, old_end, now[j]);
        found != old_end) {
      for (; old.begin() + static_cast<ptrdiff_t>(i) != found; ++i) changed += old[i].rect;
    } else if (const auto seen = std::find(now.begin() + static_cast<ptrdiff_t>(j) + 1, now_end, old[i]);
               seen != now_end) {
      for (; now.begin() + static_cast<ptrdiff_t>(j) != seen; ++j) changed += now[j].rect;
    } else {
      changed += old[i++].rect;
      changed += now[j++].rect;
    }
  }
  for (; i < old.size(); ++i) changed += old[i].rect;
  for (; j < now.size(); ++j) changed += now[j].rect;
  return changed;
}

}  // namespace forms
