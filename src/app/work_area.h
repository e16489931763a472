#pragma once
// Which monitor a window is on, and what of it is free for windows, worked
// out from what the window manager publishes. Plain arithmetic, apart from
// the calls that read the facts (card_window_x11.cpp).
#include <optional>
#include <vector>

#include "base/rect.h"

namespace dp {

// The monitor a window belongs to, as Windows picks it for
// MONITOR_DEFAULTTONEAREST: the one it overlaps most; touching none, the one
// nearest to it. -1 when there are no monitors.
int nearestMonitor(const std::vector<rect>& monitors, const rect& window);

// The part of `monitor` free for windows:
// - `perMonitor`: the window manager's own per-monitor work areas
//   (_GTK_WORKAREAS_D<n>); the one overlapping the monitor most wins;
// - else `desktopArea` (_NET_WORKAREA, one rectangle for the whole screen)
//   cut to the monitor; where it misses the monitor entirely (an L-shaped
//   arrangement the single rectangle cannot describe), the whole monitor;
// - else (no window manager that says) the whole monitor.
rect monitorWorkArea(const rect& monitor, const std::optional<rect>& desktopArea, const std::vector<rect>& perMonitor);

}  // namespace dp
