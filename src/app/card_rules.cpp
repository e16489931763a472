/*
 * Plain arithmetic for the card's size and placement: the running size, whether a remembered
 * corner is on the desktop, and corners that dock a window or pull it inside an area. Edge
 * differences are taken in 64 bits or wrapped through unsigned, so none of them overflows.
 */
#include "app/card_rules.h"

#include <algorithm>

namespace dp {

Size runningSize(const std::string& sound, std::size_t keptWindows, std::int64_t fitExtra) {
  // Example: sound "none", two kept windows and fitExtra 0 give 270 x (172 + 34) = 270 x 206.
  Size s{kRunningW, sound == "none" ? kRunningH : kRunningHSound};
  if (keptWindows > 1) s.h += kManyTargetsExtra;
  s.h += fitExtra;
  return s;
}

bool onscreen(const rect& vd, std::int64_t x, std::int64_t y) {
  const std::int64_t m = kOnscreenMargin;
  return vd.Left - m <= x && x <= vd.Right - m && vd.Top - m <= y && y <= vd.Bottom - m;
}

void dockPosition(const rect& wa, const rect& win, std::int32_t margin, std::int32_t& x, std::int32_t& y) {
  // Wrapping 32-bit arithmetic as Win32 would do it, without signed overflow.
  auto sub = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  };
  // Example: a work-area right edge of 1920, a window 270 wide and margin 16 give x = 1634; the
  // max below holds a window wider than the area at its left edge.
  x = sub(sub(wa.Right, sub(win.Right, win.Left)), margin);
  y = sub(sub(wa.Bottom, sub(win.Bottom, win.Top)), margin);
  x = std::max(x, wa.Left);
  y = std::max(y, wa.Top);
}

namespace {
std::int64_t overlap(const rect& a, const rect& b) {
  const std::int64_t w = std::int64_t{std::min(a.Right, b.Right)} - std::max(a.Left, b.Left);
  const std::int64_t h = std::int64_t{std::min(a.Bottom, b.Bottom)} - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}
}  // namespace

bool onMonitors(const std::vector<rect>& monitors, const rect& window) {
  // A window's overlap with itself is its area, which is zero when it is empty; the window counts
  // as on the monitors when their overlaps with it sum to at least that area.
  const std::int64_t whole = overlap(window, window);
  if (whole == 0) return false;
  std::int64_t covered = 0;
  for (const rect& m : monitors) covered += overlap(m, window);
  return covered >= whole;
}

void pullInto(const rect& area, const rect& window, std::int32_t& x, std::int32_t& y) {
  const std::int64_t w = std::int64_t{window.Right} - window.Left, h = std::int64_t{window.Bottom} - window.Top;
  std::int64_t nx = std::min<std::int64_t>(window.Left, area.Right - w);
  std::int64_t ny = std::min<std::int64_t>(window.Top, area.Bottom - h);
  nx = std::max<std::int64_t>(nx, area.Left);
  ny = std::max<std::int64_t>(ny, area.Top);
  x = static_cast<std::int32_t>(nx);
  y = static_cast<std::int32_t>(ny);
}

}  // namespace dp
