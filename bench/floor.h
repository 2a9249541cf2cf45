#pragma once
// The floor a strip repaint is measured against: the least plain code that makes exactly
// our frame. The buffer is filled with the back colour; each shape's part of its picture
// (already in the buffer's format) is copied row by row; the outline is set in one call
// from the card row's rectangles, neighbours merged, and the anchor below them: banded,
// sorted and apart, as a region's rectangles must be. tests/scenario/floor_test.cpp
// proves the frame equal to ours, pixel for pixel and point for point.

#include <QImage>
#include <QRegion>
#include <array>
#include <cstring>
#include <vector>

#include "assets/pictures.h"

namespace bench {

inline constexpr int kSlots = 52;
inline constexpr QRgb kBackColour = 0xFFF0F0F0;
// Every card state beside every other, one character a slot: '.' face down, 'U' face up,
// 'T' edge-on, '_' taken.
inline constexpr const char* kMixedStrip =
    "U.T_..UUT.._"
    "_TU.UUUUTTTT"
    "....____U_U_"
    ".T.TUU.._..T"
    "T__U";

// One frame as the game has it: each slot's state (0 down, 1 up, 2 turning, 3 taken) and value.
struct Strip {
  std::array<float, kSlots> state{};
  std::array<float, kSlots> value{};
};

class Floor {
 public:
  static constexpr QRect kAnchor{1, 27, 9, 13};  // the card back below the window
  static constexpr int kCardTop = 6;             // the pictures' top row in the window

  Floor() : buffer_(520, 20, QImage::Format_RGB32) {
    for (int n = 0; n < assets::kPictureCount; ++n)
      pictures_[n] = QImage(assets::picture_xpm(n)).convertToFormat(QImage::Format_RGB32);
  }

  const QRegion& repaint(const Strip& strip) {
    buffer_.fill(kBackColour);
    bits_ = buffer_.bits();
    stride_ = buffer_.bytesPerLine();
    rects_.clear();
    for (int slot = 0; slot < kSlots; ++slot) {
      const int x = 9 * slot + 4 * (slot / 4);
      const int v = static_cast<int>(strip.value[slot]);
      switch (static_cast<int>(strip.state[slot])) {
        case 0:
          copy(pictures_[0], x, kWholeCard);
          add_columns(x + 1, x + 10);
          break;
        case 1:
          copy(pictures_[7 + v % 13 + 13 * (v / 26)], x, kRankPart);
          copy(pictures_[3 + v / 13], x, kSuitPart);
          add_columns(x + 1, x + 10);
          break;
        case 2:
          copy(pictures_[1], x, kEdgeOn);
          add_columns(x + 4, x + 7);
          break;
        default: break;
      }
    }
    rects_.push_back(kAnchor);
    outline_.setRects(rects_.data(), static_cast<int>(rects_.size()));
    return outline_;
  }

  const QImage& buffer() const { return buffer_; }

 private:
  // Parts of a card picture, right and bottom exclusive.
  struct Part {
    int left, top, right, bottom;
  };
  static constexpr Part kWholeCard{1, 1, 10, 14};
  static constexpr Part kEdgeOn{4, 1, 7, 14};
  static constexpr Part kRankPart{1, 1, 10, 8};
  static constexpr Part kSuitPart{1, 8, 10, 14};

  void copy(const QImage& picture, int x, const Part& part) {
    const auto row_bytes = static_cast<size_t>(part.right - part.left) * 4;
    uchar* to = bits_ + (kCardTop + part.top) * stride_ + (x + part.left) * 4;
    const uchar* from = picture.constBits() + part.top * picture.bytesPerLine() + part.left * 4;
    for (int row = part.top; row < part.bottom; ++row, to += stride_, from += picture.bytesPerLine())
      std::memcpy(to, from, row_bytes);
  }

  // Columns [left, right) of the card row, which every visible card covers from top to
  // bottom: one band, each rectangle merged with a neighbour it touches.
  void add_columns(int left, int right) {
    if (!rects_.empty() && rects_.back().right() + 1 == left)
      rects_.back().setRight(right - 1);
    else
      rects_.push_back(QRect(left, kCardTop + 1, right - left, 13));
  }

  std::array<QImage, assets::kPictureCount> pictures_;
  QImage buffer_;
  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  QRegion outline_;
  std::vector<QRect> rects_;
};

}  // namespace bench
