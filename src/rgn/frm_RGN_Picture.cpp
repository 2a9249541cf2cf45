#include "rgn/frm_RGN_Picture.h"

#include <cmath>

#include "assets/pictures.h"

namespace {

// A card's outline inside its picture, in pixels: what the scale keeps whole.
constexpr int kCardWidth = 9;
constexpr int kCardHeight = 13;

double whole_factor(double density, int length) {
  return density == 1 ? 1 : std::floor(density * length + 1e-9) / length;
}

}  // namespace

PictureScale::PictureScale(double density)
    : density_(density),
      factor_x_(whole_factor(density, kCardWidth)),
      factor_y_(whole_factor(density, kCardHeight)) {}

QImage PictureScale::scaled(const QImage& picture) const {
  if (factor_x_ == 1 && factor_y_ == 1) return picture;
  QImage out(x(picture.width()), y(picture.height()), picture.format());
  // Each pixel of the picture becomes the block of device pixels between its edges.
  for (int row = 0; row < picture.height(); ++row)
    for (int r = y(row); r < y(row + 1); ++r) {
      const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
      auto* to = reinterpret_cast<QRgb*>(out.scanLine(r));
      for (int column = 0; column < picture.width(); ++column)
        for (int c = x(column); c < x(column + 1); ++c) to[c] = from[column];
    }
  return out;
}

frm_RGN_Picture::frm_RGN_Picture() : forms::Form("frm_RGN_Picture", {.caption = "frm_RGN_Picture"}) {
  // Converted once to the back buffer's format, so that painting one is a plain copy.
  for (int n = 0; n < assets::kPictureCount; ++n) {
    pictures_[n] = QImage(assets::picture_xpm(n)).convertToFormat(forms::kBackBufferFormat);
    scaled_[n] = forms::Picture(pictures_[n]);
  }
}

void frm_RGN_Picture::scale_for(double density) {  // once per density
  scale_ = PictureScale(density);
  for (size_t n = 0; n < pictures_.size(); ++n) scaled_[n] = forms::Picture(scale_.scaled(pictures_[n]));
}

const QImage* frm_RGN_Picture::original(int index) const {
  if (index < 0 || index >= static_cast<int>(pictures_.size())) return nullptr;
  return &pictures_[index];
}
