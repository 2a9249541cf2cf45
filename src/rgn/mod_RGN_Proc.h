#pragma once
// The machinery of the shaped-window toolkit. A canvas keeps its state in its own Tag:
// the pending region handle and the canvas mode, "handle,mode".

#include <optional>
#include <string>

#include "forms/form.h"
#include "win32/types.h"

namespace mod_RGN_Proc {

// Canvas modes
inline constexpr double kOutlineOnly = 0;
inline constexpr double kPicture = 1;
inline constexpr double kPictureThenFill = 2;

// Fills the shape table on its first call; moves the canvas to (0, 0), sizes it
// (-1: the screen's width, the full-screen height), turns on its back buffer and clears it.
void RGN_Init(forms::Form& canvas, double mode, int32_t width, int32_t height);
// Adds the shape at (x, y) twips to the pending region and, in modes 1 and 2, paints its
// picture clipped to it. x and y come back snapped to whole pixels.
void RGN_Draw(double shape, forms::Form& canvas, double& x, double& y, std::optional<win32::COLORREF> colour);
// The pending region becomes the window's outline; then pending events are processed.
void RGN_Apply(forms::Form& canvas);

// Where a shape drawn at pixel (x, y) lies: the device pixels of its picture's corner on a
// canvas of the screen's density.
struct Placement {
  int32_t x, y;
  double density;
};
Placement placement(int32_t x, int32_t y);
// A new region for the shape placed there; the caller owns it. A shape whose region cannot
// be built shows the toolkit's message and ends the process.
win32::HRGN RGN_MakeShape(double shape, const Placement& at);
// previous (or 0) united with the shape; previous is deleted.
win32::HRGN RGN_AddShape(win32::HRGN previous, double shape, const Placement& at);
// Paints the shape's picture at (x, y) twips, clipped to the shape placed at `at`.
void RGN_PaintShape(double shape, forms::Form& canvas, double x, double y, const Placement& at);

// Lets every pending event be handled, then sleeps ms (rounded half to even).
void RGN_Wait(double ms);
// Unloads every loaded form whose Name differs from name (compared exactly).
void RGN_UnloadOthers(const std::string& name);
// The value of key in section of the profile file (or of the record an installed copy
// starts from), without leading and trailing spaces; empty when the file, the section or
// the key is missing. At most 510 characters. A file that is there but cannot be read (held
// open by another program, or without read permission) is tried again for a second; if it
// stays unreadable the value is empty, one line says so on stderr, and *unreadable (where
// given) is set.
std::string RGN_ReadIni(const std::string& section, const std::string& key, bool* unreadable = nullptr);
// Stores key = value in section of the profile file; 0 when it is stored, else the errno
// value of the reason it is not (the file is then as it was).
int RGN_WriteIni(const std::string& section, const std::string& key, const std::string& value);
// The profile file, built anew at every call: in the user's settings folder for an
// installed copy; else beside the executable (its folder, a separator unless the folder
// already ends with one, its name, ".ini") when that folder is writable or already holds
// it, else in the settings folder too. The first write there makes the folder, and starts
// an installed copy's record from the one beside it when the user has none yet.
std::string profile_path();

// The two numbers of a canvas state text.
win32::HRGN pending_region(const std::string& state);
double canvas_mode(const std::string& state);

}  // namespace mod_RGN_Proc
