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
