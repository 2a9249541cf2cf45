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

// Every back buffer's pixel format.
inline constexpr QImage::Format kBackBufferFormat = QImage::Format_RGB32;

// A picture laid out for copying into a back buffer: in the buffer's format, with its size,
// its rows and its key read once, as it is copied far more often than it is made.
class Picture {
 public:
  Picture() = default;
  explicit Picture(const QImage& image)
      : image_(image.convertToFormat(kBackBufferFormat)),
        bits_(image_.constBits()),
        stride_(image_.bytesPerLine()),
        width_(image_.width()),
        height_(image_.height()),
        key_(image_.cacheKey()) {}

  const QImage& image() const { return image_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Pixel (x, y) and the ones after it in its row.
  const QRgb* at(int x, int y) const { return reinterpret_cast<const QRgb*>(bits_ + y * stride_) + x; }
  qsizetype stride() const { return stride_; }  // bytes from one row to the next
  int64_t key() const { return key_; }

 private:
  QImage image_;  // never written: its pixels stay where bits_ says
  const uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  int width_ = 0, height_ = 0;
  int64_t key_ = 0;
};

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

// The pixels are made and cleared only through make() and clear(); whatever writes them
// takes pixels() first, which keeps their place ready for the drawings.
struct BackBuffer {
  QImage image;  // what the window shows
  DrawLog log;

  // A new buffer of size (device pixels), filled with colour.
  void make(QSize size, QColor colour);
  // Filled with colour: nothing drawn on it any more. Pixels the screen still shares are
  // left to it rather than copied only to be painted over.
  void clear(QColor colour);
  // Pixel (x, y) and the ones after it in its row, to write; pixels something else shares
  // (a window showing them, a caller's copy) are copied first.
  QRgb* pixels(int x, int y) {
    if (!image.isDetached()) own();
    return reinterpret_cast<QRgb*>(bits_ + y * stride_) + x;
  }
  qsizetype stride() const { return stride_; }  // bytes from one row to the next
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void own();

  QImage spare_;  // pixels the screen was still showing at the last clear
  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace forms
