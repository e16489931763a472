// The card's own window calls on X11 against openbox: the work area of the
// window's monitor (a dock's strut, two monitors made with RandR, per-monitor
// areas where the window manager publishes them), and moves that put the
// frame where asked without restacking or activating.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>

#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <thread>

#include "app/card_window.h"
#include "pick_fixture.h"

namespace dp {
// How a rectangle reads in a failure message.
inline std::ostream& operator<<(std::ostream& o, const rect& r) {
  return o << "{" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << "}";
}
}  // namespace dp

namespace {

using dp::rect;
using dp::x11::Connection;
using pick::WindowPlan;

constexpr int kScreenW = 1280, kScreenH = 800;  // with-x.sh's Xvfb

class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c_);
    ASSERT_TRUE(pick::waitForManager(c_));
  }
  void TearDown() override {
    for (Window w : made_) XDestroyWindow(c_.get(), w);
    XSync(c_.get(), False);
    // Whatever a test left, the next one starts from the whole screen.
    pick::eventually([&] { return netWorkArea() == rect{0, 0, kScreenW, kScreenH}; });
  }
  Window make(WindowPlan s) {
    Window w = pick::makeWindow(c_, s);
    made_.push_back(w);
    if (s.map && !s.overrideRedirect) {
      rect r;
      EXPECT_TRUE(pick::eventually([&] {
        return pick::listed(c_.get(), w) && dp::x11::frameRect(c_.get(), w, r) && r.Top < s.y + 1;
      })) << s.title << " " << r;
    }
    return w;
  }
  // A dock along the bottom edge of the whole screen, `h` high.
  Window dock(int h) {
    return make({.title = "WA dock",
                 .types = {"_NET_WM_WINDOW_TYPE_DOCK"},
                 .strutPartial = {0, 0, 0, h, 0, 0, 0, 0, 0, 0, 0, kScreenW - 1},
                 .x = 0,
                 .y = kScreenH - h,
                 .w = kScreenW,
                 .h = h});
  }
  rect netWorkArea() {
    const auto v = dp::x11::longs(c_.get(), c_.root(), c_.atom("_NET_WORKAREA"));
    if (v.size() < 4) return {};
    return rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                static_cast<int>(v[1] + v[3])};
  }
  rect areaOf(Window w) {
    rect r{-1, -1, -1, -1};
    EXPECT_TRUE(dp::workAreaOfWindow(w, r));
    return r;
  }
  Connection c_;
  std::vector<Window> made_;
};

TEST_F(WorkAreaTest, ADocksStrutComesOffTheWorkArea) {
  const Window w = make({.title = "WA plain", .x = 300, .y = 200});
  EXPECT_EQ(areaOf(w), (rect{0, 0, kScreenW, kScreenH}));
  const Window d = dock(40);
  ASSERT_TRUE(pick::eventually([&] { return netWorkArea().Bottom == kScreenH - 40; })) << netWorkArea();
  EXPECT_EQ(areaOf(w), (rect{0, 0, kScreenW, kScreenH - 40}));
  XDestroyWindow(c_.get(), d);
  XSync(c_.get(), False);
  ASSERT_TRUE(pick::eventually([&] { return netWorkArea().Bottom == kScreenH; }));
  EXPECT_EQ(areaOf(w), (rect{0, 0, kScreenW, kScreenH}));
}

TEST_F(WorkAreaTest, AGoneWindowHasNoWorkAreaAndMovesNothing) {
  const Window w = make({.title = "WA gone", .map = false});
  XDestroyWindow(c_.get(), w);
  XSync(c_.get(), False);
  made_.clear();
  rect r;
  EXPECT_FALSE(dp::workAreaOfWindow(w, r));
  EXPECT_EQ(dp::windowRectOf(w), rect{});
  dp::moveWindowTo(w, 10, 10);
  dp::moveWindowTo(0, 10, 10);
  // Still answering afterwards.
  const Window live = make({.title = "WA live", .x = 50, .y = 60});
  EXPECT_EQ(areaOf(live), (rect{0, 0, kScreenW, kScreenH}));
}

TEST_F(WorkAreaTest, MovesPutTheFrameWhereAskedWithoutRestackingOrActivating) {
  pick::Client logo({"xlogo", "-title", "WA xlogo"});
  const Window real = pick::waitForClient(c_.get(), "WA xlogo");
  ASSERT_NE(real, None);
  const Window plain = make({.title = "WA move plain", .x = 40, .y = 40});
  const Window staticOne = make({.title = "WA move static", .staticGravity = true, .x = 60, .y = 60});
  const Window unmanaged = make({.title = "WA move unmanaged", .overrideRedirect = true, .x = 80, .y = 80});
  // The last one made is on top and active; moves must leave both so.
  const Window top = make({.title = "WA move top", .x = 900, .y = 500});
  ASSERT_TRUE(pick::eventually([&] {
    const auto a = dp::x11::longs(c_.get(), c_.root(), c_.atom("_NET_ACTIVE_WINDOW"));
    return !a.empty() && a[0] == top;
  }));
  const auto stackingBefore = dp::x11::clientList(c_.get(), true);

  struct row {
    const char* what;
    Window w;
    int x, y;
  };
  for (const row& r : {row{"xlogo", real, 200, 150}, row{"plain", plain, 333, 222}, row{"static gravity", staticOne, 500, 300},
                       row{"override-redirect", unmanaged, 700, 450}, row{"to the corner", plain, 0, 0}}) {
    const rect before = dp::windowRectOf(r.w);
    ASSERT_GT(before.Right, before.Left) << r.what;
    dp::moveWindowTo(r.w, r.x, r.y);
    rect after;
    EXPECT_TRUE(pick::eventually([&] {
      after = dp::windowRectOf(r.w);
      return after.Left == r.x && after.Top == r.y;
    })) << r.what << " at " << after;
    EXPECT_EQ(after.Right - after.Left, before.Right - before.Left) << r.what;
    EXPECT_EQ(after.Bottom - after.Top, before.Bottom - before.Top) << r.what;
  }
  EXPECT_EQ(dp::x11::clientList(c_.get(), true), stackingBefore);
  const auto active = dp::x11::longs(c_.get(), c_.root(), c_.atom("_NET_ACTIVE_WINDOW"));
  ASSERT_FALSE(active.empty());
  EXPECT_EQ(active[0], top);
}

TEST_F(WorkAreaTest, CallsFromSeveralThreadsAtOnceKeepTheirAnswersApart) {
  // Two threads ask about a live window while two others ask about one that
  // is gone, whose every request fails: a failure must count against the
  // call that caused it, never against another thread's.
  const Window w = make({.title = "WA threads", .x = 100, .y = 100});
  const Window gone = pick::makeWindow(c_, {.title = "WA threads gone", .map = false});
  XDestroyWindow(c_.get(), gone);
  XSync(c_.get(), False);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        rect r;
        if (t % 2 == 0) {
          if (!dp::workAreaOfWindow(w, r) || r != rect{0, 0, kScreenW, kScreenH}) ++wrong;
          const rect wr = dp::windowRectOf(w);
          if (wr.Right - wr.Left <= 0) ++wrong;
          dp::moveWindowTo(w, 100 + t * 10, 100 + i % 50);
        } else {
          if (dp::workAreaOfWindow(gone, r)) ++wrong;
          dp::moveWindowTo(gone, 10, 10);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Two monitors side by side, made on Xvfb's one output with RandR 1.5.
class TwoMonitors : public WorkAreaTest {
 protected:
  void SetUp() override {
    WorkAreaTest::SetUp();
    ::Display* d = c_.get();
    XRRScreenResources* res = XRRGetScreenResources(d, c_.root());
    ASSERT_TRUE(res && res->noutput > 0);
    const RROutput out = res->outputs[0];
    XRRFreeScreenResources(res);
    add("DP-LEFT", 0, out, leftHeight_);
    add("DP-RIGHT", kScreenW / 2, 0);
    XSync(d, False);
    ASSERT_TRUE(pick::eventually([&] {
      int n = 0;
      XRRMonitorInfo* m = XRRGetMonitors(d, c_.root(), True, &n);
      if (m) XRRFreeMonitors(m);
      return n == 2;
    }));
  }
  void TearDown() override {
    XDeleteProperty(c_.get(), c_.root(), c_.atom("_GTK_WORKAREAS_D0"));
    XRRDeleteMonitor(c_.get(), c_.root(), c_.atom("DP-RIGHT"));
    XRRDeleteMonitor(c_.get(), c_.root(), c_.atom("DP-LEFT"));
    XSync(c_.get(), False);
    WorkAreaTest::TearDown();
  }
  int leftHeight_ = kScreenH;
  void add(const char* name, int x, RROutput out, int height = kScreenH) {
    XRRMonitorInfo* m = XRRAllocateMonitor(c_.get(), out ? 1 : 0);
    m->name = c_.atom(name);
    m->x = x;
    m->y = 0;
    m->width = kScreenW / 2;
    m->height = height;
    m->mwidth = 170;
    m->mheight = 210;
    if (out) m->outputs[0] = out;
    XRRSetMonitor(c_.get(), c_.root(), m);
    XRRFreeMonitors(m);
  }
};

TEST_F(TwoMonitors, EachWindowGetsTheWorkAreaOfTheMonitorItIsMostlyOn) {
  const Window left = make({.title = "WA left", .x = 100, .y = 100});
  const Window right = make({.title = "WA right", .x = 800, .y = 100});
  // 500..900 wide: 140 on the left monitor, 260 on the right.
  const Window straddling = make({.title = "WA straddling", .x = 500, .y = 300, .w = 400});
  const rect L{0, 0, kScreenW / 2, kScreenH}, R{kScreenW / 2, 0, kScreenW, kScreenH};
  EXPECT_EQ(areaOf(left), L);
  EXPECT_EQ(areaOf(right), R);
  EXPECT_EQ(areaOf(straddling), R);

  // The desktop's one work area, cut to each monitor.
  dock(40);
  ASSERT_TRUE(pick::eventually([&] { return netWorkArea().Bottom == kScreenH - 40; })) << netWorkArea();
  EXPECT_EQ(areaOf(left), (rect{0, 0, kScreenW / 2, kScreenH - 40}));
  EXPECT_EQ(areaOf(right), (rect{kScreenW / 2, 0, kScreenW, kScreenH - 40}));

  // A window manager that publishes per-monitor areas is believed instead.
  pick::setCardinals(c_, c_.root(), "_GTK_WORKAREAS_D0", {0, 0, kScreenW / 2, kScreenH, kScreenW / 2, 30, kScreenW / 2, 700});
  XSync(c_.get(), False);
  EXPECT_EQ(areaOf(left), L);
  EXPECT_EQ(areaOf(right), (rect{kScreenW / 2, 30, kScreenW, 730}));
}

// Two monitors of different heights, a panel at the foot of the shorter one:
// the window manager's one _NET_WORKAREA takes the panel's band off both,
// the taller one must keep its whole height (a card docked there stays at
// its foot).
class ShortAndTall : public TwoMonitors {
 protected:
  void SetUp() override {
    leftHeight_ = 600;
    TwoMonitors::SetUp();
  }
};

TEST_F(ShortAndTall, APanelOnTheShorterMonitorLeavesTheTallerOneWhole) {
  const int panelTop = 560;
  make({.title = "WA short panel",
        .types = {"_NET_WM_WINDOW_TYPE_DOCK"},
        .strutPartial = {0, 0, 0, kScreenH - panelTop, 0, 0, 0, 0, 0, 0, 0, kScreenW / 2 - 1},
        .x = 0,
        .y = panelTop,
        .w = kScreenW / 2,
        .h = 40});
  ASSERT_TRUE(pick::eventually([&] { return netWorkArea().Bottom == panelTop; })) << netWorkArea();
  const Window left = make({.title = "WA on the short one", .x = 100, .y = 100});
  const Window right = make({.title = "WA on the tall one", .x = 800, .y = 100});
  EXPECT_EQ(areaOf(left), (rect{0, 0, kScreenW / 2, panelTop}));
  EXPECT_EQ(areaOf(right), (rect{kScreenW / 2, 0, kScreenW, kScreenH}));
}

}  // namespace
