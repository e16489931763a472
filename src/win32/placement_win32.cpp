/*
 * Reads and sets a window's restored rectangle in screen coordinates, whether it is minimised or
 * not. A shown window is read with GetWindowRect and moved with SetWindowPos. A minimised one goes
 * through WINDOWPLACEMENT instead, shifting its normal rectangle by the work-area offset from
 * workspaceOrigin: the offset is added on reading and subtracted on writing, so a rectangle that
 * is read and then written back stays where it was.
 */
#include <windows.h>

#include "win32/placement.h"

namespace dp {

namespace {

HWND H(hwnd_t h) { return reinterpret_cast<HWND>(h); }

// The restored rectangle of a window without WS_EX_TOOLWINDOW is kept in
// workspace coordinates: from the corner of its monitor's work area.
POINT workspaceOrigin(HWND h, const RECT& normal) {
  if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return POINT{0, 0};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  HMONITOR m = MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST);
  if (!m || !GetMonitorInfoW(m, &mi)) return POINT{0, 0};
  return POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
}

}  // namespace

bool restoredRect(hwnd_t h, rect& out) {
  HWND hw = H(h);
  if (!hw || !IsWindow(hw)) return false;
  RECT r{};
  if (IsIconic(hw)) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hw, &wp)) return false;
    // With a taskbar 48 pixels wide on the left, the offset is (48, 0), so a stored left edge of
    // 100 is 148 on the screen.
    const POINT o = workspaceOrigin(hw, wp.rcNormalPosition);
    r = wp.rcNormalPosition;
    OffsetRect(&r, o.x, o.y);
  } else if (!GetWindowRect(hw, &r)) {
    return false;
  }
  out = rect{r.left, r.top, r.right, r.bottom};
  return true;
}

void placeWindow(hwnd_t h, const rect& r) {
  HWND hw = H(h);
  if (!hw) return;
  if (IsIconic(hw)) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hw, &wp)) return;
    RECT want{r.Left, r.Top, r.Right, r.Bottom};
    const POINT o = workspaceOrigin(hw, want);
    OffsetRect(&want, -o.x, -o.y);
    wp.rcNormalPosition = want;
    wp.flags = 0;
    wp.showCmd = SW_SHOWMINNOACTIVE;  // stays minimised, and is not activated
    SetWindowPlacement(hw, &wp);
    return;
  }
  SetWindowPos(hw, nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace dp
