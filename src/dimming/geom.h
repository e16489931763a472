#pragma once
// The overlay's and the kept windows' decisions, apart from the calls that
// carry them out: hole insets, region rectangles, the no-change test, which
// raised windows to lower, where the card's centre lies.
#include <cstdint>
#include <map>
#include <vector>

#include "base/rect.h"

namespace dp {

// Inset by which a kept window's hole is smaller than the window, so that its
// resize border and drop shadow stay dimmed.
constexpr std::int32_t kHoleInset = 8;
// A side shorter than this keeps its full extent: an inset would eat it.
constexpr std::int32_t kHoleMinSide = 36;

rect holeFromWindow(const rect& r);

// On X11 a frame has no invisible resize border, so the hole is the frame
// exactly; a client that draws its own frame and shadow declares the shadow's
// width on each side (_GTK_FRAME_EXTENTS: left, right, top, bottom), and that
// margin stays dimmed. Margins that would leave nothing of the window are
// not believed.
struct FrameMargins {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const FrameMargins&) const = default;
};
rect holeFromFrame(const rect& frame, const FrameMargins& drawnByClient);

// Whether a kept window is on the workspace being shown: `current` is
// _NET_CURRENT_DESKTOP and `window` its _NET_WM_DESKTOP, either one negative
// when not known (no window manager with workspaces), 0xFFFFFFFF for a window
// on all of them.
constexpr std::int64_t kAllDesktops = 0xFFFFFFFF;
bool onDesktop(std::int64_t current, std::int64_t window);
bool nonEmpty(const rect& r);
bool rectsEqual(const std::vector<rect>& a, const std::vector<rect>& b);

// The holes in the overlay's own coordinates (shifted by the bounds' top-left
// corner), empty ones dropped, in the given order.
std::vector<rect> regionHoles(const rect& bounds, const std::vector<rect>& holes);

// What the overlay last showed; all zero and empty when forgotten.
struct SmokeGeometry {
  rect bounds;
  std::vector<rect> holes;
  bool operator==(const SmokeGeometry& o) const { return bounds == o.bounds && rectsEqual(holes, o.holes); }
};

// Takes out of `raised` every window not in `keep` and answers those of them
// that must leave the always-on-top band (the ones not topmost before their
// first raise), in map order.
std::vector<hwnd_t> takeLowered(std::map<std::uintptr_t, bool>& raised, const std::vector<hwnd_t>& keep);

// Takes one window not in `keep` out of `raised`: false when there is none;
// otherwise `h` is the window and `lower` whether it must leave the
// always-on-top band. Lowering one at a time lets another thread's lowering
// go on with the rest while one window's call hangs.
bool takeOneLowered(std::map<std::uintptr_t, bool>& raised, const std::vector<hwnd_t>& keep, hwnd_t& h, bool& lower);

// The point that keepCardVisible probes: truncating toward zero, 32-bit sums.
struct point32 {
  std::int32_t x = 0, y = 0;
  bool operator==(const point32&) const = default;
};
point32 centreOf(const rect& r);

// The handles of `list` for which `alive` answers true, in order.
template <class Alive>
std::vector<hwnd_t> liveOnly(const std::vector<hwnd_t>& list, Alive&& alive) {
  std::vector<hwnd_t> out;
  out.reserve(list.size());
  for (hwnd_t h : list)
    if (alive(h)) out.push_back(h);
  return out;
}

}  // namespace dp
