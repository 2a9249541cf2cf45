#pragma once
// A form's retained back buffer, and a log of what was drawn on it since it was last
// cleared: each drawing a source (a picture, or a colour) placed at a point, and the
// rectangle of pixels it covered. Two logs tell which pixels can differ without reading
// any of them.

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <vector>

namespace forms {

class DrawLog {
 public:
  struct Entry {
    int64_t source;  // a picture's cache key, or a colour (kColourSource set)
    QPoint at;       // where the source's top-left corner lies
    QRect rect;      // the pixels it covered
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  static constexpr int64_t kColourSource = int64_t{1} << 62;

  // The buffer is cleared to colour (of its size): nothing drawn on it any more.
  void clear(QRgb colour, QSize size) {
    entries_.clear();
    colour_ = colour;
    size_ = size;
  }
  void add(int64_t source, QPoint at, const QRect& rect) { entries_.push_back({source, at, rect}); }

  // Where the buffer may now differ from what it was when it was as `before` says: the
  // rectangles of what either drew that the other did not draw in the same order. A pixel
  // outside them was last drawn by the same source in both, or by neither.
  QRegion changes_since(const DrawLog& before) const;

  // Nothing drawn since the window last showed the buffer: the next drawing tells it.
  bool shown = true;

 private:
  std::vector<Entry> entries_;
  QRgb colour_ = 0;
  QSize size_;
};

struct BackBuffer {
  QImage image;
  DrawLog log;
};

}  // namespace forms
