#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "dimming/geom.h"
#include "dimming/native.h"
#include "dimming/targets.h"

using namespace dp;

TEST(HoleFromWindow, InsetsOnlySidesLongerThan36) {
  struct Case {
    rect in, out;
  } cases[] = {
      {{100, 100, 136, 136}, {100, 100, 136, 136}},  // 36 x 36: no inset either way
      {{100, 100, 137, 137}, {108, 108, 129, 129}},  // 37 x 37: 8 on each side
      {{100, 100, 137, 136}, {108, 100, 129, 136}},  // only the width qualifies
      {{100, 100, 136, 500}, {100, 108, 136, 492}},  // only the height qualifies
      {{-8, -8, 1928, 1088}, {0, 0, 1920, 1080}},    // maximised: exactly the monitor
      {{0, 0, 0, 0}, {0, 0, 0, 0}},                  // unreadable window: empty stays empty
      {{-1000, 10, -900, 110}, {-992, 18, -908, 102}},
      // Numbers near the 32-bit edge wrap as the system's do instead of overflowing.
      {{2147483600, 0, 2147483647, 10}, {2147483608, 0, 2147483639, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(holeFromWindow(c.in), c.out) << c.in.Left << "," << c.in.Right;
}

// X11 frames have no invisible border: the hole is the frame, less the shadow
// a client-drawn frame declares.
TEST(HoleFromFrame, TheFrameExactlyLessAClientDrawnShadow) {
  struct Case {
    rect in;
    FrameMargins m;
    rect out;
  } cases[] = {
      {{100, 100, 500, 400}, {}, {100, 100, 500, 400}},                       // no band at all
      {{100, 100, 137, 137}, {}, {100, 100, 137, 137}},
      {{100, 100, 500, 400}, {23, 23, 15, 31}, {123, 115, 477, 369}},         // shadow margins
      {{100, 100, 140, 140}, {20, 20, 0, 0}, {100, 100, 140, 140}},           // would leave nothing
      {{100, 100, 500, 400}, {-5, 0, 0, 0}, {100, 100, 500, 400}},            // nonsense
      {{2147483600, 0, 2147483647, 10}, {2, 2, 0, 0}, {2147483602, 0, 2147483645, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(holeFromFrame(c.in, c.m), c.out) << c.in.Left << "," << c.m.left;
}

TEST(OnDesktop, TheCurrentOneStickyOnesAndUnknownOnes) {
  EXPECT_TRUE(onDesktop(1, 1));
  EXPECT_FALSE(onDesktop(1, 0));
  EXPECT_FALSE(onDesktop(0, 3));
  EXPECT_TRUE(onDesktop(2, kAllDesktops));  // sticky
  EXPECT_TRUE(onDesktop(-1, 3));            // no workspaces
  EXPECT_TRUE(onDesktop(2, -1));            // the window does not say
}

TEST(Rects, NonEmptyAndEqualLists) {
  EXPECT_TRUE(nonEmpty({0, 0, 1, 1}));
  EXPECT_FALSE(nonEmpty({0, 0, 0, 5}));
  EXPECT_FALSE(nonEmpty({5, 0, 4, 5}));
  EXPECT_FALSE(nonEmpty({0, 5, 5, 5}));
  EXPECT_TRUE(nonEmpty({-10, -10, -5, -5}));

  std::vector<rect> a{{0, 0, 1, 1}, {2, 2, 3, 3}};
  EXPECT_TRUE(rectsEqual(a, a));
  EXPECT_TRUE(rectsEqual({}, {}));
  EXPECT_FALSE(rectsEqual(a, {{0, 0, 1, 1}}));                  // length differs
  EXPECT_FALSE(rectsEqual(a, {{0, 0, 1, 1}, {2, 2, 3, 4}}));    // one field differs
  EXPECT_FALSE(rectsEqual(a, {{2, 2, 3, 3}, {0, 0, 1, 1}}));    // order matters
}

TEST(RegionHoles, ShiftIntoOverlayCoordinatesAndDropEmpty) {
  rect bounds{-1920, 0, 1920, 1080};  // a monitor left of the primary
  std::vector<rect> holes{{-1000, 100, -500, 400}, {0, 0, 0, 0}, {100, 100, 300, 300}, {50, 50, 40, 60}};
  auto got = regionHoles(bounds, holes);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (rect{920, 100, 1420, 400}));  // x = -1000 - left
  EXPECT_EQ(got[1], (rect{2020, 100, 2220, 300}));
  // An unreadable window's empty rectangle shifted by a negative origin
  // becomes a zero-width one and is still skipped.
  EXPECT_TRUE(regionHoles(bounds, {{0, 0, 0, 0}}).empty());
}

TEST(SmokeGeometry, SameBoundsAndHolesIsNoChange) {
  SmokeGeometry a{{0, 0, 1920, 1080}, {{1, 1, 5, 5}, {10, 10, 20, 20}}};
  SmokeGeometry b = a;
  EXPECT_TRUE(a == b);
  b.bounds.Right = 3840;  // a monitor was added
  EXPECT_FALSE(a == b);
  b = a;
  b.holes.pop_back();
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(SmokeGeometry{} == a);  // forgotten geometry never matches a real one
}

TEST(TakeLowered, LowersOnlyWindowsNotTopmostBeforeAndForgetsAllButKept) {
  std::map<std::uintptr_t, bool> raised{{1, false}, {2, true}, {3, false}, {4, true}};
  auto lowered = takeLowered(raised, {3, 4});
  EXPECT_EQ(lowered, (std::vector<hwnd_t>{1}));  // 2 was topmost before: untouched
  EXPECT_EQ(raised, (std::map<std::uintptr_t, bool>{{3, false}, {4, true}}));

  lowered = takeLowered(raised, {});
  EXPECT_EQ(lowered, (std::vector<hwnd_t>{3}));
  EXPECT_TRUE(raised.empty());
}

TEST(CentreOf, TruncatesTowardZero) {
  EXPECT_EQ(centreOf({0, 0, 101, 51}), (point32{50, 25}));
  EXPECT_EQ(centreOf({-101, -51, 0, 0}), (point32{-50, -25}));
  EXPECT_EQ(centreOf({-1920, 0, 1, 3}), (point32{-959, 1}));
}

TEST(LiveOnly, KeepsOrderAndDuplicates) {
  auto got = liveOnly(std::vector<hwnd_t>{5, 1, 5, 2, 3}, [](hwnd_t h) { return h != 2; });
  EXPECT_EQ(got, (std::vector<hwnd_t>{5, 1, 5, 3}));
}

TEST(TargetList, OperationsAndConcurrentReaders) {
  setTargets({});
  EXPECT_FALSE(hasTargets());
  addTarget(7);
  addTarget(9);
  addTarget(7);  // the same window twice stays twice
  EXPECT_EQ(targetsSnapshot(), (std::vector<hwnd_t>{7, 9, 7}));
  EXPECT_TRUE(isTargetHwnd(9));
  EXPECT_FALSE(isTargetHwnd(8));

  // Readers on other threads while the one writer changes the list (TSan).
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      auto s = targetsSnapshot();
      for (hwnd_t h : s) ASSERT_NE(h, 0u);
      (void)hasTargets();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    if (i % 50 == 0) setTargets({});
    addTarget(static_cast<hwnd_t>(i + 1));
  }
  stop = true;
  reader.join();
  setTargets({});
  EXPECT_FALSE(hasTargets());
}
