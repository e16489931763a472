/*
 * Win32 versions of the card's window calls: the work area of the window's nearest monitor, and
 * measuring and moving by the restored rectangle, so a minimised card is placed where it will be
 * restored.
 */
#include <windows.h>

#include "app/card_rules.h"
#include "app/card_window.h"
#include "win32/placement.h"
#include "win32/system_dll.h"

namespace dp {

namespace {
HWND H(hwnd_t h) { return reinterpret_cast<HWND>(h); }
constexpr DWORD kMonitorInfoSize = 40;  // MONITORINFO, without the device name
}  // namespace

bool workAreaOfWindow(hwnd_t hwnd, rect& out) {
  HMONITOR mon = MonitorFromWindow(H(hwnd), MONITOR_DEFAULTTONEAREST);
  if (mon == nullptr) return false;
  MONITORINFO mi{};
  mi.cbSize = kMonitorInfoSize;
  // If either lookup fails, out is left untouched and the result is false.
  if (!GetMonitorInfoW(mon, &mi)) return false;
  out = rect{static_cast<std::int32_t>(mi.rcWork.left), static_cast<std::int32_t>(mi.rcWork.top),
             static_cast<std::int32_t>(mi.rcWork.right), static_cast<std::int32_t>(mi.rcWork.bottom)};
  return true;
}

// A minimised card is measured and moved by the place it is restored to.
rect windowRectOf(hwnd_t hwnd) {
  rect r;
  restoredRect(hwnd, r);
  return r;
}

void moveWindowTo(hwnd_t hwnd, std::int32_t x, std::int32_t y) {
  if (!IsIconic(H(hwnd))) {
    SetWindowPos(H(hwnd), nullptr, x, y, 0, 0, kMoveFlags);
    return;
  }
  // A minimised window is placed through its restored rectangle, keeping that width and height at
  // the new corner; without a restored rectangle it stays where it is.
  rect r;
  if (!restoredRect(hwnd, r)) return;
  placeWindow(hwnd, rect{x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)});
}

void disableDwmBorder(hwnd_t hwnd) {
  const DWORD colour = kBorderColour;
  dwmSetWindowAttribute(H(hwnd), kDwmBorderColourAttr, &colour, sizeof colour);
}

}  // namespace dp
