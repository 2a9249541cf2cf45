#pragma once
// The Win32 data types and constants our stand-ins take, with the sizes and layouts
// the callers rely on.

#include <cstdint>

#ifdef _WIN32
// <windows.h> spells these constants as macros. A file that needs both includes it first;
// here the macros go, so that from this header on the names are ours (of the same values).
#undef TRUE
#undef FALSE
#undef RDH_RECTANGLES
#undef RGN_AND
#undef RGN_OR
#undef RGN_XOR
#undef RGN_DIFF
#undef RGN_COPY
#undef ERROR
#undef NULLREGION
#undef SIMPLEREGION
#undef COMPLEXREGION
#undef BS_SOLID
#undef SRCCOPY
#undef SM_CXSCREEN
#undef SM_CYSCREEN
#undef SM_CYCAPTION
#undef SM_CXFULLSCREEN
#undef SM_CYFULLSCREEN
#undef HWND_TOPMOST
#undef HWND_NOTOPMOST
#undef SWP_NOSIZE
#undef SWP_NOMOVE
#undef COLOR_WINDOW
#undef COLOR_WINDOWTEXT
#undef COLOR_BTNFACE
#endif

namespace win32 {

using BOOL = int32_t;
using DWORD = uint32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR; the high bit set names a system colour
using HGDIOBJ = uint32_t;   // 32-bit handles, 0 being null
using HRGN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HDC = HGDIOBJ;
using HWND = uint32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct RECT {
  int32_t left, top, right, bottom;
  friend bool operator==(const RECT&, const RECT&) = default;
};

struct RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

// A header followed by nCount rectangles; callers hand in larger records of this layout.
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};

struct XFORM {
  float eM11, eM12, eM21, eM22, eDx, eDy;
};

struct LOGBRUSH {
  uint32_t lbStyle;
  COLORREF lbColor;
  uintptr_t lbHatch;
};

inline constexpr DWORD RDH_RECTANGLES = 1;

// CombineRgn modes
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// Region complexity results
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

inline constexpr uint32_t BS_SOLID = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// GetSystemMetrics indexes
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;

// SetWindowPos
inline constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;

// System colours (the index with the high bit set, as forms store them)
inline constexpr COLORREF kSystemColourFlag = 0x80000000u;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;

}  // namespace win32
