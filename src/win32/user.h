#pragma once
// Our stand-ins for the window and process calls: window outline, topmost, metrics,
// sleeping. They act on the windows of the running forms toolkit.

#include "win32/types.h"

namespace win32 {

// The window takes ownership of region; null removes the outline and shows the whole
// rectangle. With redraw, the window is repainted before this returns.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Only HWND_TOPMOST with SWP_NOMOVE | SWP_NOSIZE is acted on: the window stays on top.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, uint32_t flags);
// SM_CYFULLSCREEN + SM_CYCAPTION is the bottom of the work area, in pixels.
int GetSystemMetrics(int index);
void Sleep(DWORD ms);

}  // namespace win32
