// Which monitor a window belongs to, and the free part of it, from what the
// window manager publishes.
#include <gtest/gtest.h>

#include "app/work_area.h"

using namespace dp;

namespace {

// The window goes to the monitor it overlaps most. {1800..2200} has 120 px on the first and 280 on
// the second, so it goes to the second. With no overlap, the nearest monitor wins: 50 px above the
// second beats 580 px right of the first. With no monitors the answer is -1.
TEST(WorkArea, TheMonitorAWindowOverlapsMostElseTheNearest) {
  const std::vector<rect> two = {{0, 0, 1920, 1080}, {1920, 200, 3200, 1000}};
  struct row {
    const char* what;
    rect window;
    int monitor;
  } rows[] = {
      {"inside the first", {100, 100, 500, 400}, 0},
      {"inside the second", {2000, 300, 2400, 600}, 1},
      {"mostly on the second", {1800, 300, 2200, 600}, 1},
      {"mostly on the first", {1700, 300, 2000, 600}, 0},
      {"right of everything", {4000, 500, 4100, 600}, 1},
      {"above the second's top, nearer the second", {2500, 50, 2600, 150}, 1},
      {"left of everything", {-500, 500, -400, 600}, 0},
      {"empty, on the second", {2500, 500, 2500, 500}, 1},
  };
  for (const auto& r : rows) EXPECT_EQ(nearestMonitor(two, r.window), r.monitor) << r.what;
  EXPECT_EQ(nearestMonitor({}, rect{0, 0, 10, 10}), -1);
}

// A per-monitor area lying on this monitor wins, in any list order. Otherwise the desktop area is
// cut to the monitor: cut to the right monitor, {0,0,3200,1040} gives {1280,0,3200,1040}. An empty
// cut, as with {0,0,1280,1000} on the right, or no area at all gives the monitor itself.
TEST(WorkArea, PerMonitorAreasElseTheDesktopAreaCutElseTheMonitor) {
  const rect left{0, 0, 1280, 1024}, right{1280, 0, 3200, 1080};
  const std::optional<rect> none;
  struct row {
    const char* what;
    rect monitor;
    std::optional<rect> desktop;
    std::vector<rect> perMonitor;
    rect area;
  } rows[] = {
      {"nothing published", right, none, {}, right},
      {"the desktop's area cut to the monitor", left, rect{0, 0, 3200, 1040}, {}, {0, 0, 1280, 1024}},
      {"the desktop's area cut, other side", right, rect{0, 0, 3200, 1040}, {}, {1280, 0, 3200, 1040}},
      {"a desktop area missing the monitor", right, rect{0, 0, 1280, 1000}, {}, right},
      {"per monitor wins", right, rect{0, 0, 3200, 1040}, {{0, 0, 1280, 1000}, {1280, 30, 3200, 1080}}, {1280, 30, 3200, 1080}},
      {"per monitor, in any order", left, none, {{1280, 30, 3200, 1080}, {0, 0, 1280, 1000}}, {0, 0, 1280, 1000}},
      {"per monitor, none on this one", right, rect{0, 0, 3200, 1040}, {{0, 0, 1280, 1000}}, {1280, 0, 3200, 1040}},
  };
  for (const auto& r : rows) EXPECT_EQ(monitorWorkArea(r.monitor, r.desktop, r.perMonitor), r.area) << r.what;
}

}  // namespace
