#pragma once
// The hidden form that holds the picture of every built-in shape.

#include <QImage>
#include <array>

#include "forms/form.h"

class frm_RGN_Picture : public forms::Form {
 public:
  frm_RGN_Picture();
  // Picture n for shape n; null when there is none.
  const QImage* pPicture(int index) const;

  // The process's one instance; loaded, hidden, by its first use.
  static frm_RGN_Picture& instance();

 private:
  std::array<QImage, 33> pictures_;
};
