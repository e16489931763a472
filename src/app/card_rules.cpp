#include "app/card_rules.h"

#include <algorithm>

namespace dp {

Size runningSize(const std::string& sound, std::size_t keptWindows, std::int64_t fitExtra) {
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
  x = sub(sub(wa.Right, sub(win.Right, win.Left)), margin);
  y = sub(sub(wa.Bottom, sub(win.Bottom, win.Top)), margin);
  x = std::max(x, wa.Left);
  y = std::max(y, wa.Top);
}

}  // namespace dp
