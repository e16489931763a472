/*
 * Places windows on monitors using rectangle arithmetic. A window belongs to the monitor it
 * overlaps most, or to the one with the smallest gap. A monitor's free area comes from the
 * published per-monitor or desktop work areas, or is the monitor minus the panel bands that fall
 * on it. Right and bottom edges are exclusive throughout, so a rectangle with no width or height
 * is empty. Areas and gaps are widened to 64 bits before multiplying.
 */
#include "app/work_area.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace dp {

namespace {

// Edges are exclusive: Left 0 and Right 0 is empty, while Left 0 and Right 1 is one pixel wide. An
// inverted rectangle counts as empty too.
bool empty(const rect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

rect intersect(const rect& a, const rect& b) {
  // Disjoint inputs give an inverted rectangle that empty() reports. For example, {0,0,10,10} and
  // {20,0,30,10} give Left 20 and Right 10.
  return rect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
}

std::int64_t area(const rect& r) {
  if (empty(r)) return 0;
  // Widened before the product, so two large 32-bit spans cannot overflow.
  return static_cast<std::int64_t>(r.Right - r.Left) * (r.Bottom - r.Top);
}

// Squared gap between two rectangles (0 when they touch or overlap).
std::int64_t gap2(const rect& a, const rect& b) {
  auto axis = [](std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) -> std::int64_t {
    // For example, spans 0..10 and 25..30 give a gap of 15. Spans that touch (10..20 after 0..10)
    // give 0.
    if (hi1 <= lo2) return lo2 - hi1;
    if (hi2 <= lo1) return lo1 - hi2;
    return 0;
  };
  const std::int64_t dx = axis(a.Left, a.Right, b.Left, b.Right);
  const std::int64_t dy = axis(a.Top, a.Bottom, b.Top, b.Bottom);
  // Squared, which keeps the order of distances without a square root.
  return dx * dx + dy * dy;
}

}  // namespace

int nearestMonitor(const std::vector<rect>& monitors, const rect& window) {
  int best = -1;
  std::int64_t bestArea = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const std::int64_t a = area(intersect(monitors[i], window));
    // A strict > keeps the earlier monitor on a tie, and zero overlap never selects one.
    if (a > bestArea) {
      bestArea = a;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  // A window of no size, or off every monitor: the closest one.
  std::int64_t bestGap = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // Empty monitors are skipped, so when every monitor is empty the answer stays -1.
    if (empty(monitors[i])) continue;
    const std::int64_t g = gap2(monitors[i], window);
    // Ties keep the lower index.
    if (g < bestGap) {
      bestGap = g;
      best = static_cast<int>(i);
    }
  }
  return best;
}

rect monitorWorkArea(const rect& monitor, const std::optional<rect>& desktopArea, const std::vector<rect>& perMonitor) {
  std::int64_t bestArea = 0;
  rect best;
  for (const rect& r : perMonitor) {
    const rect cut = intersect(r, monitor);
    // Of several per-monitor areas, the one sharing the most with this monitor wins. Areas lying
    // on other monitors cut to nothing and are ignored.
    if (area(cut) > bestArea) {
      bestArea = area(cut);
      best = cut;
    }
  }
  // Zero here means no per-monitor area touched the monitor, so the desktop rectangle is tried
  // next.
  if (bestArea > 0) return best;
  if (desktopArea) {
    const rect cut = intersect(*desktopArea, monitor);
    if (!empty(cut)) return cut;
  }
  return monitor;
}

rect monitorAreaLessStruts(const rect& monitor, const rect& screen, const std::vector<Strut>& struts) {
  rect out = monitor;
  // Strut values arrive as 64-bit sums, which could pass the 32-bit coordinate range. They are
  // pinned to it rather than wrapped.
  auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  for (const Strut& s : struts) {
    // Each claim as the band of the screen it reserves (ends inclusive).
    if (s.left > 0) {
      // The +1 turns the inclusive end into an exclusive edge. For example, left 40 with Y 0..1079
      // gives the band {screen.Left, 0, screen.Left+40, 1080}.
      const rect band{screen.Left, clamp32(s.leftStartY), clamp32(screen.Left + s.left), clamp32(s.leftEndY + 1)};
      // max lets the deepest of several left panels win, and a band that misses this monitor
      // changes nothing.
      if (!empty(intersect(band, monitor))) out.Left = std::max(out.Left, band.Right);
    }
    if (s.right > 0) {
      const rect band{clamp32(screen.Right - s.right), clamp32(s.rightStartY), screen.Right, clamp32(s.rightEndY + 1)};
      // min: the panel reaching furthest in from the right edge wins.
      if (!empty(intersect(band, monitor))) out.Right = std::min(out.Right, band.Left);
    }
    if (s.top > 0) {
      const rect band{clamp32(s.topStartX), screen.Top, clamp32(s.topEndX + 1), clamp32(screen.Top + s.top)};
      if (!empty(intersect(band, monitor))) out.Top = std::max(out.Top, band.Bottom);
    }
    if (s.bottom > 0) {
      const rect band{clamp32(s.bottomStartX), clamp32(screen.Bottom - s.bottom), clamp32(s.bottomEndX + 1),
                      screen.Bottom};
      if (!empty(intersect(band, monitor))) out.Bottom = std::min(out.Bottom, band.Top);
    }
  }
  // Panels that claim all of a monitor leave it as it is: a card must go somewhere.
  return empty(out) ? monitor : out;
}

}  // namespace dp
