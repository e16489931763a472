#pragma once
// A top-level window's rectangle as the user sees it, or will see it again:
// for a minimised window, the one it is restored to. Moves and resizes made
// through here keep a minimised window minimised and change the place it
// comes back to (SetWindowPos would move its icon instead, and the window
// would come back where it was, at its old size).
#include "base/rect.h"

namespace dp {

// Screen coordinates; false when there is no such window.
bool restoredRect(hwnd_t h, rect& out);
// To `r` (screen coordinates), without activating the window or changing
// its z-order.
void placeWindow(hwnd_t h, const rect& r);

}  // namespace dp
