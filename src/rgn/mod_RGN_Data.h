#pragma once
// The shape data: records laid out as region data blocks, so that they go to
// ExtCreateRegion unchanged, and the tables of built-in and user shapes.

#include <array>
#include <cstdint>

#include "win32/types.h"

namespace mod_RGN_Data {

struct RGN_Shape {
  win32::RGNDATAHEADER rdh;
  win32::RECT Buffer[117];  // entries from rdh.nCount on are zero
};

struct RGN_UserShape {
  win32::RGNDATAHEADER rdh;
  win32::RECT Buffer[15];
};

inline constexpr int kTableSize = 34;     // shapes 0..33; 33 stays empty
inline constexpr int kUserTableSize = 8;  // shapes 10000..10007; never filled
inline constexpr int kFirstUserShape = 10000;

// The toolkit's shape tables, process-wide.
extern std::array<RGN_Shape, kTableSize> RGN_Table;
extern std::array<RGN_UserShape, kUserTableSize> RGN_UserTable;
// -1 once RGN_Table has been filled.
extern int16_t RGN_Loaded;

// Writes entries 0 to 32 of RGN_Table; touches nothing else.
void RGN_LoadTable();

}  // namespace mod_RGN_Data
