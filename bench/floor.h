#pragma once
// The floors a strip repaint is measured against: plain Qt code that gives the same frame.
// Every picture (already in the back buffer's format) is drawn once into a 520 x 20 image,
// and the outline is made in one of three ways: a region for each shape, united into the
// pending one as each shape is drawn (what the toolkit has to do: the floor); the
// rectangles added to one region as they come; or the region set from them in one call.

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <array>
#include <vector>

#include "assets/pictures.h"

namespace bench {

inline constexpr int kSlots = 52;
inline constexpr QRgb kBackColour = 0xFFF0F0F0;

// One frame as the game has it: each slot's state (0 down, 1 up, 2 turning, 3 taken) and value.
struct Strip {
  std::array<float, kSlots> state{};
  std::array<float, kSlots> value{};
};

class Floor {
 public:
  static constexpr QRect kAnchor{1, 27, 9, 13};  // the card back below the window

  Floor() : buffer_(520, 20, QImage::Format_RGB32) {
    for (int n = 0; n < assets::kPictureCount; ++n)
      pictures_[n] = QImage(assets::picture_xpm(n)).convertToFormat(QImage::Format_RGB32);
  }

  // The floor: one region for each shape, united into the pending one.
  const QRegion& repaint(const Strip& strip) {
    outline_ = QRegion();
    paint(strip, [this](const QRect& r) { outline_ = outline_.united(QRegion(r)); });
    outline_ = outline_.united(QRegion(kAnchor));
    return outline_;
  }

  // The rectangles added to one region as they come.
  const QRegion& repaint_rects(const Strip& strip) {
    outline_ = QRegion();
    paint(strip, [this](const QRect& r) { outline_ += r; });
    outline_ += kAnchor;
    return outline_;
  }

  // The region made in one call from the rectangles.
  const QRegion& repaint_set_rects(const Strip& strip) {
    rects_.clear();
    paint(strip, [this](const QRect& r) { rects_.push_back(r); });
    rects_.push_back(kAnchor);
    outline_.setRects(rects_.data(), static_cast<int>(rects_.size()));
    return outline_;
  }

  const QImage& buffer() const { return buffer_; }

 private:
  template <class AddRect>
  void paint(const Strip& strip, AddRect add) {
    buffer_.fill(kBackColour);
    QPainter painter(&buffer_);
    for (int slot = 0; slot < kSlots; ++slot) {
      const int x = 9 * slot + 4 * (slot / 4);
      const int v = static_cast<int>(strip.value[slot]);
      switch (static_cast<int>(strip.state[slot])) {
        case 0:
          add(QRect(x + 1, 7, 9, 13));
          painter.drawImage(x, 6, pictures_[0]);
          break;
        case 1:
          add(QRect(x + 1, 7, 9, 7));
          painter.drawImage(x, 6, pictures_[7 + v % 13 + 13 * (v / 26)]);
          add(QRect(x + 1, 14, 9, 6));
          painter.drawImage(x, 6, pictures_[3 + v / 13]);
          break;
        case 2:
          add(QRect(x + 4, 7, 3, 13));
          painter.drawImage(x, 6, pictures_[1]);
          break;
        default: break;
      }
    }
  }

  std::array<QImage, assets::kPictureCount> pictures_;
  QImage buffer_;
  QRegion outline_;
  std::vector<QRect> rects_;
};

}  // namespace bench
