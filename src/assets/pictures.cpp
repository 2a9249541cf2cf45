/*
 * Compiles the XPM data into the program and hands it out as pointers to static arrays, which the
 * unnamed namespace hides from other sources and callers must not free.
 */
#include "assets/pictures.h"

// One XPM file per picture, so each stays editable as text and diffs stay small.

namespace assets {
namespace {

#include "assets/icon.xpm"
#include "assets/picture_00.xpm"
#include "assets/picture_01.xpm"
#include "assets/picture_02.xpm"
#include "assets/picture_03.xpm"
#include "assets/picture_04.xpm"
#include "assets/picture_05.xpm"
#include "assets/picture_06.xpm"
#include "assets/picture_07.xpm"
#include "assets/picture_08.xpm"
#include "assets/picture_09.xpm"
#include "assets/picture_10.xpm"
#include "assets/picture_11.xpm"
#include "assets/picture_12.xpm"
#include "assets/picture_13.xpm"
#include "assets/picture_14.xpm"
#include "assets/picture_15.xpm"
#include "assets/picture_16.xpm"
#include "assets/picture_17.xpm"
#include "assets/picture_18.xpm"
#include "assets/picture_19.xpm"
#include "assets/picture_20.xpm"
#include "assets/picture_21.xpm"
#include "assets/picture_22.xpm"
#include "assets/picture_23.xpm"
#include "assets/picture_24.xpm"
#include "assets/picture_25.xpm"
#include "assets/picture_26.xpm"
#include "assets/picture_27.xpm"
#include "assets/picture_28.xpm"
#include "assets/picture_29.xpm"
#include "assets/picture_30.xpm"
#include "assets/picture_31.xpm"
#include "assets/picture_32.xpm"

// An entry's position is its picture number, so the order must stay: for card value 51,
// bench/floor.h takes the rank from entry 7 + 12 + 13 = 32 and the suit from 3 + 3 = 6. One entry
// too many fails to compile, but one too few leaves a null pointer at the end.
const char* const* const kPictures[kPictureCount] = {
    picture_00_xpm, picture_01_xpm, picture_02_xpm, picture_03_xpm, picture_04_xpm, picture_05_xpm,
    picture_06_xpm, picture_07_xpm, picture_08_xpm, picture_09_xpm, picture_10_xpm, picture_11_xpm,
    picture_12_xpm, picture_13_xpm, picture_14_xpm, picture_15_xpm, picture_16_xpm, picture_17_xpm,
    picture_18_xpm, picture_19_xpm, picture_20_xpm, picture_21_xpm, picture_22_xpm, picture_23_xpm,
    picture_24_xpm, picture_25_xpm, picture_26_xpm, picture_27_xpm, picture_28_xpm, picture_29_xpm,
    picture_30_xpm, picture_31_xpm, picture_32_xpm,
};

}  // namespace

// The range is tested before the table is read, so -1 and 33 give null and 32 the last picture.
const char* const* picture_xpm(int n) { return n >= 0 && n < kPictureCount ? kPictures[n] : nullptr; }

const char* const* icon_xpm() { return program_icon_xpm; }

}  // namespace assets
