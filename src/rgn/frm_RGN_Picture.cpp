#include "rgn/frm_RGN_Picture.h"

#include "assets/pictures.h"

frm_RGN_Picture::frm_RGN_Picture() : forms::Form("frm_RGN_Picture", {.caption = "frm_RGN_Picture"}) {
  // Converted once to the back buffer's format, so that painting one is a plain copy.
  for (int n = 0; n < assets::kPictureCount; ++n)
    pictures_[n] = QImage(assets::picture_xpm(n)).convertToFormat(forms::kBackBufferFormat);
}

const QImage* frm_RGN_Picture::pPicture(int index) const {
  if (index < 0 || index >= static_cast<int>(pictures_.size())) return nullptr;
  return &pictures_[index];
}

frm_RGN_Picture& frm_RGN_Picture::instance() {
  static frm_RGN_Picture form;
  return form;
}
