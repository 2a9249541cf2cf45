#include "win32/user.h"

#include "forms/app.h"
#include "win32/gdi.h"

namespace win32 {

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
  forms::WindowSystem& system = forms::App::current().system();
  if (region == 0) {
    system.set_shape(window, std::nullopt);
  } else {
    std::optional<QRegion> shape = TakeRegion(region);
    if (!shape) return 0;
    system.set_shape(window, std::move(shape));
  }
  if (redraw) system.repaint_now(window);
  return 1;
}

BOOL SetWindowPos(HWND window, HWND insert_after, int /*x*/, int /*y*/, int /*cx*/, int /*cy*/,
                  uint32_t flags) {
  if (insert_after != HWND_TOPMOST || (flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
    return FALSE;
  forms::App::current().system().set_topmost(window);
  return TRUE;
}

int GetSystemMetrics(int index) {
  const forms::ScreenInfo& s = forms::App::current().system().screen();
  switch (index) {
    case SM_CXSCREEN: return s.geometry.width();
    case SM_CYSCREEN: return s.geometry.height();
    case SM_CYCAPTION: return s.caption_height;
    case SM_CXFULLSCREEN: return s.work_area.width();
    // The client height of a maximised window: what lies above the work area's bottom
    // less one caption, so that adding a caption gives the bottom itself. Window
    // coordinates start at the primary screen's corner.
    case SM_CYFULLSCREEN: return s.work_area.y() + s.work_area.height() - s.geometry.y() - s.caption_height;
    default: return 0;
  }
}

void Sleep(DWORD ms) {
  forms::App::current().system().sleep_ms(static_cast<int32_t>(std::min<DWORD>(ms, INT32_MAX)));
}

}  // namespace win32
