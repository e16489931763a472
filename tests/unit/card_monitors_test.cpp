// The card and the monitors, where the desktop tells them (X11): a place
// counts only on a monitor, panels take their band off only the monitors
// they lie on, and a change of the monitors brings the card back or docks
// it again.
#include <gtest/gtest.h>

#include "app/card_rules.h"
#include "app/work_area.h"
#include "app_fakes.h"

namespace dp {
namespace {

// The border task started by the rig reads these while a test changes them:
// every change goes through the fake's own lock.
void setMonitors(fake::Ops& ops, std::vector<rect> list) {
  std::lock_guard<std::mutex> lk(ops.mu);
  ops.monitorList = std::move(list);
}
void setWork(fake::Ops& ops, rect work) {
  std::lock_guard<std::mutex> lk(ops.mu);
  ops.work = work;
}


using fake::Rig;

TEST(CardRules, OnMonitorsMeansEveryPixelOnSomeMonitor) {
  // An L: a wide monitor above, a narrow one below its left half.
  const std::vector<rect> l = {{0, 0, 1920, 1080}, {0, 1080, 1280, 2104}};
  struct Case {
    const char* what;
    rect r;
    bool want;
  } cases[] = {
      {"inside the first", {100, 100, 400, 400}, true},
      {"across the seam", {100, 900, 400, 1300}, true},
      {"in the box's empty corner", {1500, 1500, 1800, 1800}, false},
      {"30 of 300 px on the screen", {1890, 100, 2190, 400}, false},
      {"left of everything", {-300, 0, 0, 300}, false},
      {"empty", {10, 10, 10, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(onMonitors(l, c.r), c.want) << c.what;
  EXPECT_FALSE(onMonitors({}, rect{0, 0, 10, 10}));
}

TEST(CardRules, PullIntoMovesAsLittleAsItCan) {
  struct Case {
    rect area, win;
    std::int32_t x, y;
  } cases[] = {
      {{0, 0, 1920, 1040}, {1890, 100, 2190, 430}, 1620, 100},  // only across
      {{0, 0, 1920, 1040}, {-500, 900, -200, 1230}, 0, 710},    // both ways
      {{0, 0, 1920, 1040}, {100, 100, 400, 430}, 100, 100},     // already in
      {{100, 50, 400, 300}, {0, 0, 800, 700}, 100, 50},         // larger: top-left
      {{-1280, 0, 0, 984}, {200, 200, 470, 372}, -270, 200},    // a monitor to the left
  };
  for (const auto& c : cases) {
    std::int32_t x = 0, y = 0;
    pullInto(c.area, c.win, x, y);
    EXPECT_EQ(x, c.x) << c.win.Left;
    EXPECT_EQ(y, c.y) << c.win.Top;
  }
}

TEST(WorkArea, PanelsTakeTheirBandOffOnlyTheMonitorsTheyLieOn) {
  // A short monitor (600 high) left of a tall one (800), screen 1280 x 800.
  const rect screen{0, 0, 1280, 800}, shortM{0, 0, 640, 600}, tallM{640, 0, 1280, 800};
  Strut footOfShort;  // a 40 px panel at the foot of the short monitor
  footOfShort.bottom = 240;
  footOfShort.bottomStartX = 0;
  footOfShort.bottomEndX = 639;
  Strut topBar;  // across the whole top
  topBar.top = 24;
  topBar.topStartX = 0;
  topBar.topEndX = 1279;
  Strut leftOfTall;  // on the tall monitor's left edge: not a screen edge, reaches from it
  leftOfTall.left = 700;
  leftOfTall.leftStartY = 0;
  leftOfTall.leftEndY = 799;
  struct Case {
    const char* what;
    rect monitor;
    std::vector<Strut> struts;
    rect want;
  } cases[] = {
      {"no panels", tallM, {}, tallM},
      {"the short one's panel, on the short one", shortM, {footOfShort}, {0, 0, 640, 560}},
      {"the short one's panel leaves the tall one whole", tallM, {footOfShort}, tallM},
      {"a bar across the top takes both", tallM, {footOfShort, topBar}, {640, 24, 1280, 800}},
      {"a left claim reaching into the tall one", tallM, {leftOfTall}, {700, 0, 1280, 800}},
  };
  for (const auto& c : cases) EXPECT_EQ(monitorAreaLessStruts(c.monitor, screen, c.struts), c.want) << c.what;
}

// At start: a place saved under another layout counts only where the whole
// card lies on a monitor; otherwise the card comes into the nearest work area.
TEST(CardMonitors, ASavedPlaceOffTheMonitorsIsPulledIntoTheNearestWorkArea) {
  struct Case {
    const char* what;
    std::int64_t x, y;
    std::pair<int, int> want;
  } cases[] = {
      {"on a monitor", 200, 150, {200, 150}},
      {"30 of 300 px showing", 1890, 100, {1620, 100}},
      {"in the box's empty corner", 1500, 1500, {1500, 710}},
  };
  for (const auto& c : cases) {
    Rig r(false);
    setMonitors(r.ops, {{0, 0, 1920, 1080}, {0, 1080, 1280, 2104}});
    setWork(r.ops, {0, 0, 1920, 1040});
    r.model.saveXY(c.x, c.y);
    r.app.removeWindowBorder();
    EXPECT_EQ(r.shell.pos(), c.want) << c.what;
  }
  // Where the desktop does not tell its monitors, the Windows rule holds.
  Rig r(false);
  r.model.saveXY(1860, 100);
  r.app.removeWindowBorder();
  EXPECT_EQ(r.shell.pos(), std::make_pair(1860, 100));
}

TEST(CardMonitors, AChangeOfMonitorsDocksARunningCardAgainAndBringsAFreeOneBack) {
  // Docked: the corner of the new work area.
  {
    Rig r;
    r.model.setAutoFocus(false);
    setMonitors(r.ops, {{0, 0, 1920, 1080}});
    r.app.pollPosition();
    r.app.Start();
    ASSERT_TRUE(r.app.docked);
    const auto before = r.shell.pos();
    setWork(r.ops, {0, 0, 1280, 760});
    r.app.pollPosition();
    EXPECT_EQ(r.shell.pos(), before) << "no change of monitors, no move";
    setMonitors(r.ops, {{0, 0, 1280, 800}});
    r.app.pollPosition();
    EXPECT_EQ(r.shell.pos(), std::make_pair(1280 - 270 - 16, 760 - 172 - 16));
  }
  // Free, left off the monitors: back into the nearest work area; a free
  // card still on a monitor stays where the user put it.
  {
    Rig r;
    setMonitors(r.ops, {{0, 0, 1920, 1080}});
    r.shell.moveTo(1500, 600);
    r.app.pollPosition();
    setMonitors(r.ops, {{0, 0, 1920, 1080}, {1920, 0, 3000, 800}});
    r.app.pollPosition();
    EXPECT_EQ(r.shell.pos(), std::make_pair(1500, 600));
    setMonitors(r.ops, {{0, 0, 1280, 800}});
    setWork(r.ops, {0, 0, 1280, 770});
    r.app.pollPosition();
    EXPECT_EQ(r.shell.pos(), std::make_pair(1280 - 300, 770 - 330));
  }
}

// On X11 a card scaled 2x (GDK_SCALE=2) keeps its 16 px from the corner in
// its own pixels: 32 device pixels. Windows keeps 16 physical pixels.
TEST(CardMonitors, TheDockMarginIsInTheCardsOwnPixelsWhereTheDesktopSaysSo) {
  struct Case {
    bool logical;
    int scale;
    std::pair<int, int> want;
  } cases[] = {
      {false, 1, {1920 - 270 - 16, 1040 - 172 - 16}},
      {false, 2, {1920 - 540 - 16, 1040 - 344 - 16}},
      {true, 1, {1920 - 270 - 16, 1040 - 172 - 16}},
      {true, 2, {1920 - 540 - 32, 1040 - 344 - 32}},
  };
  for (const auto& c : cases) {
    Rig r;
    r.model.setAutoFocus(false);
    r.ops.logicalMargin = c.logical;
    const rect scaled{0, 0, 270 * c.scale, 172 * c.scale};
    r.ops.fixedRect = &scaled;
    r.app.Start();
    ASSERT_FALSE(r.ops.movesNow().empty());
    EXPECT_EQ(r.ops.movesNow().back(), c.want) << c.logical << " x" << c.scale;
  }
}

}  // namespace
}  // namespace dp
