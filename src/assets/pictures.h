#pragma once
// The card pictures and the program icon, compiled in as XPM.

namespace assets {

inline constexpr int kPictureCount = 33;

// n in 0..32; XPM data that QImage reads.
const char* const* picture_xpm(int n);
const char* const* icon_xpm();

}  // namespace assets
