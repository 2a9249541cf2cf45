#pragma once
// The hidden form that holds the picture of every built-in shape.

#include <QImage>
#include <array>
#include <vector>

#include "forms/app.h"
#include "forms/back_buffer.h"
#include "forms/form.h"

// How the pictures and their shapes are scaled at a density: by the largest factor not above
// it that makes a whole card a whole number of device pixels each way, so that every card is
// as wide as every other and neighbours never overlap, wherever they stand. A picture's first
// column and row (background round every card) keep one device pixel, so that a card lies
// wholly in the pixels of the window's geometry that its presses are taken in.
class PictureScale {
 public:
  explicit PictureScale(double density = 1);
  double density() const { return density_; }
  // The device column (row) at which a picture's column (row) starts.
  int x(int column) const { return edge(column, factor_x_); }
  int y(int row) const { return edge(row, factor_y_); }
  // A rectangle inside a picture, in device pixels of the scaled picture.
  QRect rect(const QRect& r) const {
    return QRect(QPoint(x(r.left()), y(r.top())), QPoint(x(r.right() + 1) - 1, y(r.bottom() + 1) - 1));
  }
  QImage scaled(const QImage& picture) const;

 private:
  static int edge(int v, double factor) {
    return factor == 1 || v <= 1 ? v : 1 + static_cast<int>((v - 1) * factor + 0.5);
  }
  double density_, factor_x_, factor_y_;
};

class frm_RGN_Picture : public forms::Form {
 public:
  frm_RGN_Picture();
  // Picture n for shape n, scaled for the current density; null when there is none.
  const forms::Picture* pPicture(int index) {
    if (index < 0 || index >= static_cast<int>(pictures_.size())) return nullptr;
    if (const double density = forms::App::current().system().device_pixel_ratio();
        density != scale_.density())
      scale_for(density);
    return &scaled_[index];
  }
  // Picture n at its own size.
  const QImage* original(int index) const;
  const PictureScale& scale() const { return scale_; }

  // The process's one instance; loaded, hidden, by its first use.
  static frm_RGN_Picture& instance() {
    static frm_RGN_Picture form;
    return form;
  }

 private:
  void scale_for(double density);

  std::array<QImage, 33> pictures_;
  std::array<forms::Picture, 33> scaled_;  // for scale_, made once per density
  PictureScale scale_;
};
