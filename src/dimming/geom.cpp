/*
 * Works out the dimming's geometric decisions without touching any window: holes inset from kept
 * windows or taken from their frames, holes shifted into the overlay's coordinates, workspace
 * membership, and which raised windows go back down. Sums on rectangles from other programs use
 * wrapping 32-bit helpers or 64-bit intermediates, so any input gives a defined result.
 */
#include "dimming/geom.h"

#include <algorithm>

namespace dp {

namespace {
// Signed 32-bit sums that wrap like the system's own arithmetic instead of
// overflowing: rectangles come from other programs and may be anything.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

rect holeFromWindow(const rect& r) {
  rect h = r;
  // Left + 28 < Right - 8 is a side longer than kHoleMinSide.
  constexpr std::int32_t reach = kHoleMinSide - kHoleInset;
  // reach is 36 - 8 = 28: Left 0, Right 100 gives 28 < 92, so the hole runs 8..92; Right 36 gives
  // 28 < 28, false, so that side keeps its full 0..36.
  if (add32(r.Left, reach) < sub32(r.Right, kHoleInset)) {
    h.Left = add32(r.Left, kHoleInset);
    h.Right = sub32(r.Right, kHoleInset);
  }
  if (add32(r.Top, reach) < sub32(r.Bottom, kHoleInset)) {
    h.Top = add32(r.Top, kHoleInset);
    h.Bottom = sub32(r.Bottom, kHoleInset);
  }
  return h;
}

rect holeFromFrame(const rect& frame, const FrameMargins& m) {
  // Negative margins, or margins that meet or cross (frame 0..100 with left 60, right 50 gives 60
  // >= 50), leave the whole frame as the hole; the 64-bit sums keep that test from wrapping.
  if (m.left < 0 || m.right < 0 || m.top < 0 || m.bottom < 0) return frame;
  const std::int64_t l = std::int64_t{frame.Left} + m.left, r = std::int64_t{frame.Right} - m.right;
  const std::int64_t t = std::int64_t{frame.Top} + m.top, b = std::int64_t{frame.Bottom} - m.bottom;
  if (l >= r || t >= b) return frame;
  return rect{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r),
              static_cast<std::int32_t>(b)};
}

bool onDesktop(std::int64_t current, std::int64_t window) {
  // A negative (unknown) value on either side counts as shown, so without a workspace-aware window
  // manager every kept window is on the desktop.
  return current < 0 || window < 0 || window == kAllDesktops || window == current;
}

bool nonEmpty(const rect& r) { return r.Left < r.Right && r.Top < r.Bottom; }

bool rectsEqual(const std::vector<rect>& a, const std::vector<rect>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::vector<rect> regionHoles(const rect& bounds, const std::vector<rect>& holes) {
  std::vector<rect> out;
  out.reserve(holes.size());
  for (const rect& h : holes) {
    // Bounds at (100, 50) turn a hole 120,60,200,160 into 20,10,100,110.
    rect s{sub32(h.Left, bounds.Left), sub32(h.Top, bounds.Top), sub32(h.Right, bounds.Left),
           sub32(h.Bottom, bounds.Top)};
    if (nonEmpty(s)) out.push_back(s);
  }
  return out;
}

bool takeOneLowered(std::map<std::uintptr_t, bool>& raised, const std::vector<hwnd_t>& keep, hwnd_t& h, bool& lower) {
  for (auto it = raised.begin(); it != raised.end(); ++it) {
    // The entry is erased and the function returns at once, so the loop never steps past an erased
    // iterator; a stored false (not topmost before the raise) means the window must be lowered.
    if (std::find(keep.begin(), keep.end(), it->first) != keep.end()) continue;
    h = it->first;
    lower = !it->second;
    raised.erase(it);
    return true;
  }
  return false;
}

std::vector<hwnd_t> takeLowered(std::map<std::uintptr_t, bool>& raised, const std::vector<hwnd_t>& keep) {
  std::vector<hwnd_t> lower;
  hwnd_t h = 0;
  bool down = false;
  // Repeats the single take until nothing outside keep is left; windows that were topmost before
  // are taken out but not returned.
  while (takeOneLowered(raised, keep, h, down))
    if (down) lower.push_back(h);
  return lower;
}

// Integer division truncates toward zero: Left -3, Right 0 gives -1, not -2.
point32 centreOf(const rect& r) { return {add32(r.Left, r.Right) / 2, add32(r.Top, r.Bottom) / 2}; }

}  // namespace dp
