#pragma once
// The calls on a top-level window that the card geometry needs
// (card_window_win32.cpp on Windows, card_window_x11.cpp on X11).
#include <cstdint>
#include <vector>

#include "base/rect.h"

namespace dp {

// The work area of the window's (nearest) monitor; false without one.
bool workAreaOfWindow(hwnd_t hwnd, rect& out);
rect windowRectOf(hwnd_t hwnd);
// X11 only: the monitors as RandR has them now, and the work area of the
// monitor nearest to a rectangle.
std::vector<rect> monitorRects();
bool workAreaNearRect(const rect& r, rect& out);
// Moves without resizing, changing the z-order or activating.
void moveWindowTo(hwnd_t hwnd, std::int32_t x, std::int32_t y);
// Colours the DWM border like the card's background. Where the attribute is
// not supported nothing happens; the result is not looked at.
void disableDwmBorder(hwnd_t hwnd);

}  // namespace dp
