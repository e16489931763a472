// The card's own window on X11: its rectangle, its monitor's work area and
// moves. For now only the rectangle is known; no work area, so no docking.
#include "app/card_window.h"
#include "x11/xdisplay.h"

namespace dp {

bool workAreaOfWindow(hwnd_t /*hwnd*/, rect& /*out*/) { return false; }

rect windowRectOf(hwnd_t hwnd) {
  x11::Connection c;
  rect r;
  if (c) x11::frameRect(c.get(), static_cast<Window>(hwnd), r);
  return r;
}

void moveWindowTo(hwnd_t /*hwnd*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
void disableDwmBorder(hwnd_t /*hwnd*/) {}

}  // namespace dp
