// The dimming on X11 against a real server, window manager (openbox) and
// compositor (picom, started and ended here by its process id), with real X
// clients as the kept windows: the overlay's place, name and shape, its
// pixels in the root image with and without a compositor, holes following
// moves and resizes, closing lifting, the always-on-top state given back
// exactly, and the controller driven only through the App's own calls.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dimming/ctrl_x11.h"
#include "dimming/geom.h"
#include "dimming/hold_file.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"
#include "manager_wait.h"
#include "dim_world.h"

namespace {

using namespace std::chrono_literals;
using dp::rect;

using dptest::eventually;
using dptest::waitForManager;

using namespace dimworld;

TEST(X11Dimming, OverlayIsNamedCoversTheScreenAndCutsHolesOverKeptWindowsAndCard) {
  Eyes& e = *world->eyes;
  Process logo({"xlogo", "-geometry", "320x240+80+90", "-title", keepName(1)});
  Process eyesApp({"xeyes", "-geometry", "200x150+520+120", "-title", keepName(2)});
  const Window a = e.waitClient(keepName(1)), b = e.waitClient(keepName(2));
  ASSERT_TRUE(a && b);
  const int emits = hooks.emits;
  keep({a, b});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  settle();
  EXPECT_GT(hooks.emits.load(), emits);
  EXPECT_EQ(hooks.banner.load(), 0);  // the mute setting is off

  const Window s = static_cast<Window>(dp::smokeWindow());
  XWindowAttributes at{};
  ASSERT_TRUE(XGetWindowAttributes(e.d(), s, &at));
  EXPECT_TRUE(at.override_redirect);
  EXPECT_EQ(at.x, 0);
  EXPECT_EQ(at.y, 0);
  EXPECT_EQ(at.width, 1280);
  EXPECT_EQ(at.height, 800);
  EXPECT_EQ(dp::x11::windowName(e.d(), s), "DuskPane Smoke");
  XClassHint ch{};
  ASSERT_TRUE(XGetClassHint(e.d(), s, &ch));
  EXPECT_STREQ(ch.res_class, "DuskPaneSmoke");
  XFree(ch.res_name);
  XFree(ch.res_class);

  // Holes: each kept window's frame exactly (X11 frames have no invisible
  // resize border to leave out), then the card's whole frame.
  const rect fa = e.frame(a), fb = e.frame(b), fc = e.frame(world->card);
  ASSERT_TRUE(eventually([&] {
    auto g = dp::smokeGeometry();
    return g.holes.size() == 3 && g.holes[0] == fa && g.holes[1] == fb && g.holes[2] == fc;
  }));
  // The input region as the server has it: holes take their own clicks up to
  // the frame's very edge (resizing by the edge works), the rest lands on
  // the overlay.
  const Window input = dp::xdim::overlayArgb() ? s : dp::xdim::catcherWindow();
  ASSERT_NE(input, 0u);
  const auto in = e.shape(input, dp::xdim::overlayArgb() ? ShapeBounding : ShapeInput);
  const dp::point32 ca = dp::centreOf(fa), cc = dp::centreOf(fc);
  EXPECT_FALSE(covers(in, ca.x, ca.y));
  EXPECT_FALSE(covers(in, cc.x, cc.y));
  EXPECT_FALSE(covers(in, fc.Left, fc.Top));  // the card has no inset
  EXPECT_FALSE(covers(in, fa.Left, ca.y));
  EXPECT_FALSE(covers(in, fa.Right - 1, ca.y));
  EXPECT_FALSE(covers(in, ca.x, fa.Top));
  EXPECT_TRUE(covers(in, fa.Left - 1, ca.y));
  EXPECT_TRUE(covers(in, fa.Right, ca.y));
  EXPECT_TRUE(covers(in, 10, 790));
  // Above every normal window: the overlay is the top of the root's children
  // (its catcher aside), the card above the kept windows.
  const Window topA = dp::x11::topLevelOf(e.d(), a), topCard = dp::x11::topLevelOf(e.d(), world->card);
  ASSERT_TRUE(eventually([&] {
    int top = e.stackIndex(s);
    return top > e.stackIndex(topA) && top > e.stackIndex(topCard) && e.stackIndex(topCard) > e.stackIndex(topA);
  }));
  // An unmanaged popup (a menu of a kept window) stays above the overlay,
  // also after another window changes (a clock that is not kept moves).
  Process clock({"xclock", "-geometry", "150x150+300+500", "-title", keepName(3)});
  const Window other = e.waitClient(keepName(3));
  ASSERT_TRUE(other);
  const rect otherAt = e.frame(other);
  XSetWindowAttributes pa{};
  pa.override_redirect = True;
  const Window popup = XCreateWindow(e.d(), DefaultRootWindow(e.d()), ca.x, ca.y, 80, 120, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &pa);
  XMapRaised(e.d(), popup);
  XSync(e.d(), False);
  XMoveWindow(e.d(), other, 320, 520);
  XSync(e.d(), False);
  ASSERT_TRUE(eventually([&] { return e.frame(other).Left != otherAt.Left; }));
  settle();
  std::this_thread::sleep_for(300ms);  // past a tick and the re-raise's pause: nothing may cover it
  settle();
  EXPECT_GT(e.stackIndex(popup), e.stackIndex(s));
  XDestroyWindow(e.d(), popup);
  XSync(e.d(), False);

  lift();
  expectOff();
  EXPECT_EQ(hooks.banner.load(), 0);
}

// The pixels of the root image: dimmed outside, the kept window's own inside
// its hole. Run without and with a compositor.
void pixelsCase(bool compositor) {
  Eyes& e = *world->eyes;
  Process kept({"xterm", "-geometry", "40x10+60+60", "-bg", "#ff0000", "-title", keepName(10)});
  Process other({"xterm", "-geometry", "40x10+600+60", "-bg", "#ffffff", "-title", keepName(11)});
  const Window k = e.waitClient(keepName(10)), o = e.waitClient(keepName(11));
  ASSERT_TRUE(k && o);
  std::unique_ptr<Process> picom;
  if (compositor) {
    picom = std::make_unique<Process>(std::vector<std::string>{"picom", "--backend", "xrender", "--no-fading-openclose",
                                                                "--shadow-radius", "0"});
    ASSERT_TRUE(eventually([&] { return dp::x11::compositorRuns(e.d()); })) << "picom did not take _NET_WM_CM_S0";
  }
  dp::setSmokeAlpha(170);
  keep({k});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  EXPECT_EQ(dp::xdim::overlayArgb(), compositor);
  XWindowAttributes at{};
  XGetWindowAttributes(e.d(), static_cast<Window>(dp::smokeWindow()), &at);
  EXPECT_EQ(at.depth, compositor ? 32 : DefaultDepth(e.d(), DefaultScreen(e.d())));

  rect ck{}, co{};
  dp::x11::clientRect(e.d(), k, ck);
  dp::x11::clientRect(e.d(), o, co);
  const int kx = ck.Left + 20, ky = ck.Top + (ck.Bottom - ck.Top) / 2;
  const int ox = co.Left + 20, oy = co.Top + (co.Bottom - co.Top) / 2;
  if (compositor) {
    // Black at 170/255 over white leaves 85; the kept window's red untouched.
    EXPECT_TRUE(eventually([&] {
      const unsigned long p = e.pixel(ox, oy);
      return std::abs(channel(p, 16) - 85) <= 6 && std::abs(channel(p, 0) - 85) <= 6;
    })) << std::hex << e.pixel(ox, oy);
    EXPECT_TRUE(eventually([&] { return e.pixel(kx, ky) == 0xFF0000; })) << std::hex << e.pixel(kx, ky);
    // The user's strength reaches the showing overlay.
    dp::setSmokeAlpha(255 / 2);
    EXPECT_TRUE(eventually([&] { return std::abs(channel(e.pixel(ox, oy), 8) - 128) <= 6; }))
        << std::hex << e.pixel(ox, oy);
    dp::setSmokeAlpha(170);
    // The compositor goes while dimming is on: never an opaque black screen,
    // the overlay turns into the stipple at once (no timer needed).
    dp::xdim::setTracking(dp::xdim::Tracking::eventsOnly);
    picom->stop();
    EXPECT_TRUE(eventually([&] {
      const unsigned long p0 = e.pixel(ox, oy), p1 = e.pixel(ox, oy + 1);
      return !dp::xdim::overlayArgb() && ((p0 == 0 && p1 == 0xFFFFFF) || (p0 == 0xFFFFFF && p1 == 0));
    })) << std::hex << e.pixel(ox, oy) << " " << e.pixel(ox, oy + 1);
    EXPECT_TRUE(eventually([&] { return e.pixel(kx, ky) == 0xFF0000; }));
    dp::xdim::setTracking(dp::xdim::Tracking::both);
  } else {
    // Every other row black, the others the window's own white: dimmed,
    // never blacked out.
    EXPECT_TRUE(eventually([&] {
      const unsigned long p0 = e.pixel(ox, oy), p1 = e.pixel(ox, oy + 1), p2 = e.pixel(ox + 1, oy);
      return ((p0 == 0 && p1 == 0xFFFFFF) || (p0 == 0xFFFFFF && p1 == 0)) && p2 == p0;
    })) << std::hex << e.pixel(ox, oy) << " " << e.pixel(ox, oy + 1);
    EXPECT_TRUE(eventually([&] { return e.pixel(kx, ky) == 0xFF0000 && e.pixel(kx, ky + 1) == 0xFF0000; }))
        << std::hex << e.pixel(kx, ky);
  }
  lift();
  expectOff();
  // Hidden: the other window's own pixels again.
  EXPECT_TRUE(eventually([&] { return e.pixel(ox, oy) == 0xFFFFFF && e.pixel(ox, oy + 1) == 0xFFFFFF; }));
  if (picom) {
    EXPECT_FALSE(dp::x11::compositorRuns(e.d()));
  }
}

TEST(X11Dimming, RootPixelsAreStippledWithoutACompositor) { pixelsCase(false); }
TEST(X11Dimming, RootPixelsAreTranslucentUnderACompositor) { pixelsCase(true); }

// Holes follow moves and resizes through the structure events alone, and
// through the timer alone.
TEST(X11Dimming, HolesFollowMovesAndResizesByEventsAndByTheTimer) {
  Eyes& e = *world->eyes;
  Process clock({"xterm", "-geometry", "30x10+100+300", "-title", keepName(20)});
  const Window w = e.waitClient(keepName(20));
  ASSERT_TRUE(w);
  keep({w});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load(); }));
  struct Step {
    dp::xdim::Tracking mode;
    int x, y, width, height;
  } steps[] = {
      {dp::xdim::Tracking::eventsOnly, 300, 320, 200, 200},
      {dp::xdim::Tracking::eventsOnly, 300, 320, 260, 180},
      {dp::xdim::Tracking::timerOnly, 420, 200, 260, 180},
      {dp::xdim::Tracking::timerOnly, 420, 200, 150, 150},
  };
  for (const Step& s : steps) {
    dp::xdim::setTracking(s.mode);
    const rect before = e.frame(w);
    XMoveResizeWindow(e.d(), w, s.x, s.y, s.width, s.height);
    XSync(e.d(), False);
    // The terminal rounds its size to whole cells: wait for the frame to change.
    ASSERT_TRUE(eventually([&] { return !(e.frame(w) == before); }));
    EXPECT_TRUE(eventually([&] {
      auto g = dp::smokeGeometry();
      return !g.holes.empty() && g.holes[0] == e.frame(w);
    }, 3s)) << "mode " << static_cast<int>(s.mode) << " to " << s.x << "," << s.y;
  }
  dp::xdim::setTracking(dp::xdim::Tracking::both);
  // Iconified: its hole closes; brought back by FocusTarget, it opens again,
  // is the active window and is no longer iconic.
  XIconifyWindow(e.d(), w, DefaultScreen(e.d()));
  XSync(e.d(), False);
  EXPECT_TRUE(eventually([] {
    auto g = dp::smokeGeometry();
    return !g.holes.empty() && g.holes[0] == rect{};
  }));
  ASSERT_TRUE(eventually([&] { return dp::x11::wmState(e.d(), w) == IconicState; }));
  post(dp::msgFocusTarget, 0);
  auto active = [&] {
    auto a = dp::x11::longs(e.d(), DefaultRootWindow(e.d()), XInternAtom(e.d(), "_NET_ACTIVE_WINDOW", False));
    return a.empty() ? 0ul : a[0];
  };
  EXPECT_TRUE(eventually([&] { return dp::x11::wmState(e.d(), w) == NormalState && active() == w; }))
      << dp::x11::wmState(e.d(), w) << " active " << active() << " want " << w;
  EXPECT_TRUE(eventually([&] {
    auto g = dp::smokeGeometry();
    return !g.holes.empty() && g.holes[0] == e.frame(w);
  }));
  lift();
  expectOff();
}

// Raised through the manager beneath the card; afterwards each window's
// always-on-top state is exactly what it was before.
TEST(X11Dimming, RaisingAndLoweringGiveTheAboveStateBackExactly) {
  Eyes& e = *world->eyes;
  Process p1({"xlogo", "-geometry", "200x200+100+100", "-title", keepName(30)});
  // Over the card's centre: brought to the front last, it covers the card
  // until the card is put back on top.
  Process p2({"xlogo", "-geometry", "200x200+950+540", "-title", keepName(31)});
  const Window plain = e.waitClient(keepName(30)), onTop = e.waitClient(keepName(31));
  ASSERT_TRUE(plain && onTop);
  dp::x11::changeNetState(e.d(), onTop, XInternAtom(e.d(), "_NET_WM_STATE_ABOVE", False), true);
  XSync(e.d(), False);
  ASSERT_TRUE(eventually([&] { return e.above(onTop) && !e.above(plain); }));

  for (int round = 0; round < 2; ++round) {  // a second showing keeps the first record
    keep({plain, onTop});
    ASSERT_TRUE(eventually([&] { return dp::smokeOn.load() && e.above(plain) && e.above(onTop); }));
  }
  {
    std::lock_guard<std::mutex> lk(dp::raisedMu);
    EXPECT_EQ(dp::raisedWasTopmost.at(plain), false);
    EXPECT_EQ(dp::raisedWasTopmost.at(onTop), true);
  }
  const Window topCard = dp::x11::topLevelOf(e.d(), world->card);
  EXPECT_TRUE(eventually([&] {
    return e.stackIndex(topCard) > e.stackIndex(dp::x11::topLevelOf(e.d(), plain)) &&
           e.stackIndex(topCard) > e.stackIndex(dp::x11::topLevelOf(e.d(), onTop));
  }));
  // The last kept window is brought to the front.
  EXPECT_TRUE(eventually([&] {
    auto a = dp::x11::longs(e.d(), DefaultRootWindow(e.d()), XInternAtom(e.d(), "_NET_ACTIVE_WINDOW", False));
    return !a.empty() && a[0] == onTop;
  }));
  post(dp::msgHideSmoke);
  ASSERT_TRUE(eventually([&] { return !dp::smokeOn.load() && !e.above(plain); }));
  EXPECT_TRUE(e.above(onTop));
  expectOff();
  // A new list lowers what is no longer kept, and leaves the kept one raised.
  keep({plain, onTop});
  ASSERT_TRUE(eventually([&] { return dp::smokeOn.load() && e.above(plain); }));
  keep({onTop});
  EXPECT_TRUE(eventually([&] { return !e.above(plain); }));
  EXPECT_TRUE(e.above(onTop));
  lift();
  expectOff();
  EXPECT_TRUE(e.above(onTop));
}

// A run that dies while dimmed cannot lower what it raised: the record it
// wrote before the raise (window id, WM_CLASS, _NET_WM_PID) lets the next
// start do it, for the window it put above and for nothing else: not one
// above by itself, not an id that now names another client's window. A
// clean hide leaves no record.
TEST(X11Dimming, WhatADeadRunRaisedIsLoweredAtTheNextStartAndNothingElse) {
  Eyes& e = *world->eyes;
  Process p1({"xlogo", "-geometry", "200x200+100+100", "-title", keepName(40)});
  Process p2({"xlogo", "-geometry", "200x200+400+100", "-title", keepName(41)});
  Process p3({"xclock", "-geometry", "200x200+700+100", "-title", keepName(42)});
  const Window ours = e.waitClient(keepName(40)), own = e.waitClient(keepName(41)), other = e.waitClient(keepName(42));
  ASSERT_TRUE(ours && own && other);
  const Atom above = XInternAtom(e.d(), "_NET_WM_STATE_ABOVE", False);
  for (Window w : {own, other}) dp::x11::changeNetState(e.d(), w, above, true);
  XSync(e.d(), False);
  ASSERT_TRUE(eventually([&] { return e.above(own) && e.above(other) && !e.above(ours); }));

  keep({ours, own});
  ASSERT_TRUE(eventually([&] { return dp::smokeOn.load() && e.above(ours); }));
  std::vector<dp::RaisedEntry> recorded = dp::holdFile().read().raised;
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].id, ours);
  EXPECT_EQ(recorded[0].cls, std::string("xlogo\0XLogo", 11));

  // The run dies: what it knew of its raise goes with it, the windows stay.
  {
    std::lock_guard<std::mutex> lk(dp::raisedMu);
    dp::raisedWasTopmost.clear();
  }
  dp::holdFile().update([&](dp::HoldRecord& r) { r.raised.push_back({other, 1, recorded[0].cls}); });
  dp::restoreStaleRaised();
  EXPECT_TRUE(eventually([&] { return !e.above(ours); }));
  EXPECT_TRUE(e.above(own));
  EXPECT_TRUE(e.above(other));
  EXPECT_TRUE(dp::holdFile().read().raised.empty());

  keep({ours});
  ASSERT_TRUE(eventually([&] { return e.above(ours); }));
  EXPECT_EQ(dp::holdFile().read().raised.size(), 1u);
  lift();
  expectOff();
  EXPECT_FALSE(e.above(ours));
  EXPECT_TRUE(dp::holdFile().read().raised.empty());
}

// Closing kept windows: one of two shrinks the holes; the last lifts the
// dimming (state pushed, banners given back, preferences written).
TEST(X11Dimming, ClosingKeptWindowsDropsThemAndTheLastOneLifts) {
  Eyes& e = *world->eyes;
  auto t1 = std::make_unique<Process>(std::vector<std::string>{"xterm", "-geometry", "30x8+80+80", "-title", keepName(40)});
  auto t2 = std::make_unique<Process>(std::vector<std::string>{"xeyes", "-geometry", "150x150+500+80", "-title", keepName(41)});
  const Window a = e.waitClient(keepName(40)), b = e.waitClient(keepName(41));
  ASSERT_TRUE(a && b);
  hooks.mute = true;
  keep({a, b});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && dp::smokeGeometry().holes.size() == 3; }));
  settle();
  EXPECT_EQ(hooks.banner.load(), 1);
  dp::xdim::setTracking(dp::xdim::Tracking::eventsOnly);  // the events alone see it
  t1->stop();
  EXPECT_TRUE(eventually([&] {
    auto s = dp::targetsSnapshot();
    return s.size() == 1 && s[0] == b && dp::smokeGeometry().holes.size() == 2;
  }, 3s));
  EXPECT_TRUE(dp::smokeOn.load());
  const int emits = hooks.emits, flushes = hooks.flushes;
  t2->stop();
  EXPECT_TRUE(eventually([] { return !dp::smokeOn.load(); }, 3s));
  dp::xdim::setTracking(dp::xdim::Tracking::both);
  settle();
  expectOff();
  EXPECT_EQ(hooks.banner.load(), 0);
  // Off is set before the state is pushed: wait for the push.
  EXPECT_TRUE(eventually([&] { return hooks.emits.load() > emits && hooks.flushes.load() > flushes; }));
  EXPECT_TRUE(dp::smokeGeometry().holes.empty());
  // Showing a list of closed windows changes nothing and stays off.
  keep({a});
  settle();
  EXPECT_FALSE(dp::smokeOn.load());
  EXPECT_FALSE(overlayMapped());
  hooks.mute = false;
  lift();
}

// Interleavings forced through the seam between the list and the raise.
TEST(X11Dimming, HideDuringShowAndAWindowClosedBeforeItsRaise) {
  Eyes& e = *world->eyes;
  // A hide posted while a show is being handled: handled after it, and wins.
  {
    Process p({"xlogo", "-geometry", "200x200+100+100", "-title", keepName(50)});
    const Window w = e.waitClient(keepName(50));
    ASSERT_TRUE(w);
    std::atomic<bool> posted{false};
    dp::xdim::setSeam([&](const char* where) {
      if (std::strcmp(where, "show:listed") != 0 || posted.load()) return;
      dp::postNative(dp::msgHideSmoke);
      posted = true;
    });
    const int emits = hooks.emits;
    keep({w});
    ASSERT_TRUE(eventually([&] { return posted.load(); }));
    settle();  // queued behind the hide
    dp::xdim::setSeam(nullptr);
    EXPECT_TRUE(dp::hasTargets());
    EXPECT_GE(hooks.emits.load(), emits + 2);  // on, then off
    expectOff();
    EXPECT_TRUE(eventually([&] { return !e.above(w); }));
    lift();
  }
  // The only kept window closes between the list and its raise: no fault,
  // the showing ends off, with the state pushed.
  {
    auto p = std::make_unique<Process>(std::vector<std::string>{"xlogo", "-geometry", "200x200+300+100", "-title", keepName(51)});
    const Window w = e.waitClient(keepName(51));
    ASSERT_TRUE(w);
    Process* victim = p.get();
    dp::xdim::setSeam([&](const char* where) {
      if (std::strcmp(where, "show:listed") != 0) return;
      victim->stop();
      Eyes look;
      eventually([&] { return !dp::x11::clientAlive(look.d(), w); });
    });
    const int emits = hooks.emits;
    keep({w});
    EXPECT_TRUE(eventually([&] { return !dp::hasTargets() && hooks.emits.load() > emits; }));
    dp::xdim::setSeam(nullptr);
    settle();
    expectOff();
  }
  // Two kept windows, one closes before the raise: the other is dimmed around.
  {
    auto p1 = std::make_unique<Process>(std::vector<std::string>{"xlogo", "-geometry", "200x200+100+300", "-title", keepName(52)});
    Process p2({"xclock", "-geometry", "200x200+400+300", "-title", keepName(53)});
    const Window a = e.waitClient(keepName(52)), b = e.waitClient(keepName(53));
    ASSERT_TRUE(a && b);
    Process* victim = p1.get();
    dp::xdim::setSeam([&](const char* where) {
      if (std::strcmp(where, "show:listed") != 0) return;
      victim->stop();
      Eyes look;
      eventually([&] { return !dp::x11::clientAlive(look.d(), a); });
    });
    keep({a, b});
    EXPECT_TRUE(eventually([&] {
      auto s = dp::targetsSnapshot();
      return dp::smokeOn.load() && s.size() == 1 && s[0] == b && dp::smokeGeometry().holes.size() == 2;
    }));
    dp::xdim::setSeam(nullptr);
    lift();
    expectOff();
    EXPECT_FALSE(e.above(b));
  }
}

// Shutdown: hideSmoke from the shell's thread while the controller works,
// then the controller stops within its bound; nothing shows afterwards.
// Last in this file: the program does not dim again after its shutdown.
TEST(X11Dimming, ZShutdownHidesFromAnotherThreadAndStopsTheController) {
  Eyes& e = *world->eyes;
  Process p({"xlogo", "-geometry", "200x200+100+100", "-title", keepName(60)});
  const Window w = e.waitClient(keepName(60));
  ASSERT_TRUE(w);
  keep({w});
  ASSERT_TRUE(eventually([&] { return dp::smokeOn.load() && e.above(w); }));
  // Shows keep coming while shutdown hides.
  for (int i = 0; i < 20; ++i) post(dp::msgShowSmoke);
  const int flushes = hooks.flushes;
  dp::hideSmoke();
  EXPECT_FALSE(dp::smokeOn.load());
  EXPECT_GT(hooks.flushes.load(), flushes);
  for (int i = 0; i < 5; ++i) post(dp::msgShowSmoke);
  EXPECT_TRUE(dp::stopNativeLoop(5000));
  EXPECT_FALSE(dp::smokeOn.load());
  EXPECT_EQ(dp::ctrlHwnd.load(), 0u);
  EXPECT_TRUE(eventually([&] { return !e.above(w); }));
  std::lock_guard<std::mutex> lk(dp::raisedMu);
  EXPECT_TRUE(dp::raisedWasTopmost.empty());
}

}  // namespace

int main(int argc, char** argv) { return dimworld::runAll(argc, argv); }
