#pragma once
// Which monitor a window is on, and what of it is free for windows, worked
// out from what the window manager publishes. Plain arithmetic, apart from
// the calls that read the facts (card_window_x11.cpp).
#include <cstdint>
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

// A panel's claim on a screen edge (_NET_WM_STRUT_PARTIAL, or _NET_WM_STRUT
// with the ranges spanning the whole edge): how far it reaches in from the
// screen's left, right, top and bottom edges, and along which stretch of
// that edge (both ends included, as EWMH defines the ranges).
struct Strut {
  std::int64_t left = 0, right = 0, top = 0, bottom = 0;
  std::int64_t leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
  std::int64_t topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
};

// The part of `monitor` the panels leave free: each claim takes its edge's
// band off only the monitors it lies on, so a panel at the foot of a short
// monitor leaves a taller one beside it whole (the single _NET_WORKAREA
// rectangle takes it off every monitor).
rect monitorAreaLessStruts(const rect& monitor, const rect& screen, const std::vector<Strut>& struts);

}  // namespace dp
