// The dimming while the desktop around it changes, against openbox (four
// workspaces) and real clients: a workspace switch, a client that draws its
// own frame and shadow, and a compositor that lets go of its selection or
// starts and ends while the overlay shows.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "dim_world.h"

namespace {

using namespace dimworld;

long currentDesktop(Eyes& e) { return e.cardinal(DefaultRootWindow(e.d()), "_NET_CURRENT_DESKTOP"); }

void switchTo(Eyes& e, long desk) {
  e.message(DefaultRootWindow(e.d()), "_NET_CURRENT_DESKTOP", desk, CurrentTime);
  ASSERT_TRUE(eventually([&] { return currentDesktop(e) == desk; })) << "the manager did not switch to " << desk;
}

// Workspaces: holes only for kept windows on the one shown (or on all); with
// none there, the overlay goes away, and comes back with the user. Dimming
// stays on meanwhile and banners stay muted.
TEST(Desktop, AWorkspaceWithoutKeptWindowsIsNotDimmedAndDimmingComesBackWithTheUser) {
  Eyes& e = *world->eyes;
  ASSERT_GE(e.cardinal(DefaultRootWindow(e.d()), "_NET_NUMBER_OF_DESKTOPS"), 2) << "needs a manager with workspaces";
  switchTo(e, 0);
  Process term({"xterm", "-geometry", "40x10+60+60", "-title", keepName(1)});
  const Window k = e.waitClient(keepName(1));
  ASSERT_TRUE(k);
  hooks.mute = true;
  keep({k});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  settle();
  EXPECT_EQ(hooks.banner.load(), 1);
  dp::xdim::setTracking(dp::xdim::Tracking::eventsOnly);  // the switch itself is seen, not a later tick

  switchTo(e, 1);
  EXPECT_TRUE(eventually([] { return !overlayMapped(); }, 3s)) << "the new workspace is dimmed with nothing kept on it";
  EXPECT_TRUE(dp::smokeOn.load());
  EXPECT_EQ(hooks.banner.load(), 1);
  // The card is on every workspace and can be clicked: nothing covers it.
  EXPECT_TRUE(dp::x11::mapped(e.d(), dp::x11::topLevelOf(e.d(), world->card)));
  EXPECT_FALSE(e.dimmedAt(world->cardX + 10, world->cardY + 10));

  switchTo(e, 0);
  EXPECT_TRUE(eventually([] { return overlayMapped(); }, 3s));
  const rect f = e.frame(k);
  EXPECT_TRUE(eventually([&] {
    const auto g = dp::smokeGeometry();
    return !g.holes.empty() && g.holes[0] == f;
  })) << "the kept window's hole is back";
  EXPECT_TRUE(e.dimmedAt(f.Right + 40, f.Bottom + 40));

  // A kept window on every workspace keeps the overlay on the other one.
  e.message(k, "_NET_WM_DESKTOP", 0xFFFFFFFF);
  ASSERT_TRUE(eventually([&] { return e.cardinal(k, "_NET_WM_DESKTOP") == 0xFFFFFFFF; }));
  switchTo(e, 1);
  settle();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(overlayMapped());
  // Sent to another workspace while this one shows: away at once.
  e.message(k, "_NET_WM_DESKTOP", 2);
  EXPECT_TRUE(eventually([] { return !overlayMapped(); }, 3s));
  dp::xdim::setTracking(dp::xdim::Tracking::both);
  lift();
  hooks.mute = false;
  switchTo(e, 0);
  EXPECT_FALSE(overlayMapped());
}

// A client that draws its own frame and shadow declares the shadow's width:
// that margin stays dimmed, the rest of the window is the hole. A change of
// the declaration moves the hole's edges.
TEST(Desktop, AClientDrawnShadowStaysDimmedAndAPlainFrameIsTheHoleExactly) {
  Eyes& e = *world->eyes;
  ::Display* d = e.d();
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 200, 200, 300, 220, 0, 0, 0x00AA00);
  const std::string name = keepName(2);
  XStoreName(d, w, name.c_str());
  // No decorations of the manager's (the client draws its own).
  long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(d, w, e.atom("_MOTIF_WM_HINTS"), e.atom("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  long margins[4] = {20, 24, 10, 30};  // left, right, top, bottom
  XChangeProperty(d, w, e.atom("_GTK_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(margins), 4);
  XMapWindow(d, w);
  XSync(d, False);
  ASSERT_TRUE(e.waitClient(name));
  keep({w});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  const rect f = e.frame(w);
  const rect inner{f.Left + 20, f.Top + 10, f.Right - 24, f.Bottom - 30};
  EXPECT_TRUE(eventually([&] {
    const auto g = dp::smokeGeometry();
    return !g.holes.empty() && g.holes[0] == inner;
  }));
  const int midY = (inner.Top + inner.Bottom) / 2;
  EXPECT_TRUE(e.dimmedAt(f.Left + 5, midY));  // the shadow
  EXPECT_FALSE(e.dimmedAt(inner.Left, midY));
  EXPECT_FALSE(e.dimmedAt(inner.Right - 1, midY));
  EXPECT_TRUE(e.dimmedAt(inner.Right, midY));

  // The client drops its shadow (maximised, say): the hole is its frame.
  dp::xdim::setTracking(dp::xdim::Tracking::eventsOnly);
  XDeleteProperty(d, w, e.atom("_GTK_FRAME_EXTENTS"));
  XSync(d, False);
  EXPECT_TRUE(eventually([&] {
    const auto g = dp::smokeGeometry();
    return !g.holes.empty() && g.holes[0] == e.frame(w);
  }, 3s));
  dp::xdim::setTracking(dp::xdim::Tracking::both);
  lift();
  XDestroyWindow(d, w);
  XSync(d, False);
}

// The compositor's selection, both ways, while the overlay shows: a stand-in
// that takes it and lets go while keeping its window (a manager's own
// compositor switched off), and picom started and ended. Without a
// compositor the pixels are the stipple, never black.
TEST(Desktop, TheOverlayFollowsACompositorThatComesOrGoesWhileDimmed) {
  Eyes& e = *world->eyes;
  ::Display* d = e.d();
  Process kept({"xterm", "-geometry", "40x10+60+60", "-bg", "#ff0000", "-title", keepName(3)});
  Process other({"xterm", "-geometry", "40x10+600+60", "-bg", "#ffffff", "-title", keepName(4)});
  const Window k = e.waitClient(keepName(3)), o = e.waitClient(keepName(4));
  ASSERT_TRUE(k && o);
  ASSERT_FALSE(dp::x11::compositorRuns(d));
  keep({k});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  ASSERT_FALSE(dp::xdim::overlayArgb());
  dp::xdim::setTracking(dp::xdim::Tracking::eventsOnly);
  rect co{};
  dp::x11::clientRect(d, o, co);
  const int ox = co.Left + 20, oy = co.Top + (co.Bottom - co.Top) / 2;
  auto stippled = [&] {
    const unsigned long p0 = e.pixel(ox, oy), p1 = e.pixel(ox, oy + 1);
    return (p0 == 0 && p1 == 0xFFFFFF) || (p0 == 0xFFFFFF && p1 == 0);
  };

  // The stand-in takes the selection, then lets it go and keeps its window.
  const Window standIn = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  const Atom cm = e.atom(("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str());
  XSetSelectionOwner(d, cm, standIn, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(eventually([] { return dp::xdim::overlayArgb() && overlayMapped(); }, 3s));
  XSetSelectionOwner(d, cm, None, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(eventually([] { return !dp::xdim::overlayArgb() && overlayMapped(); }, 3s))
      << "translucency left without a compositor";
  EXPECT_TRUE(eventually(stippled)) << std::hex << e.pixel(ox, oy) << " " << e.pixel(ox, oy + 1);
  XDestroyWindow(d, standIn);
  XSync(d, False);

  // picom starts while dimmed: translucent at once, no new showing needed;
  // it ends: the stipple again.
  {
    Process picom({"picom", "--backend", "xrender", "--no-fading-openclose", "--shadow-radius", "0"});
    ASSERT_TRUE(eventually([&] { return dp::x11::compositorRuns(d); })) << "picom did not take the selection";
    EXPECT_TRUE(eventually([] { return dp::xdim::overlayArgb() && overlayMapped(); }, 3s));
    EXPECT_TRUE(eventually([&] {
      const unsigned long p = e.pixel(ox, oy);
      return std::abs(channel(p, 16) - 85) <= 6 && std::abs(channel(p, 0) - 85) <= 6 &&
             std::abs(channel(e.pixel(ox, oy + 1), 16) - 85) <= 6;
    })) << std::hex << e.pixel(ox, oy) << " " << e.pixel(ox, oy + 1);
    const auto g = dp::smokeGeometry();
    EXPECT_FALSE(g.holes.empty());
  }
  EXPECT_TRUE(eventually([] { return !dp::xdim::overlayArgb() && overlayMapped(); }, 3s));
  EXPECT_TRUE(eventually(stippled)) << std::hex << e.pixel(ox, oy) << " " << e.pixel(ox, oy + 1);
  dp::xdim::setTracking(dp::xdim::Tracking::both);
  lift();
}

// A kept window put into fullscreen goes into the window manager's
// fullscreen layer, above the card's: the card is lifted over it all the
// same, so it can be seen and clicked.
TEST(Desktop, TheCardStaysOverAKeptWindowInFullscreen) {
  Eyes& e = *world->eyes;
  ::Display* d = e.d();
  Process term({"xterm", "-geometry", "40x10+60+60", "-title", keepName(5)});
  const Window k = e.waitClient(keepName(5));
  ASSERT_TRUE(k);
  keep({k});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  e.message(k, "_NET_WM_STATE", 1, static_cast<long>(e.atom("_NET_WM_STATE_FULLSCREEN")));
  e.message(k, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  ASSERT_TRUE(eventually([&] { return e.frame(k).Right - e.frame(k).Left >= DisplayWidth(d, DefaultScreen(d)); }))
      << "the manager did not make it fullscreen";
  // The topmost managed window at the card's centre is the card.
  auto cardOnTop = [&] {
    const Window cardFrame = dp::x11::topLevelOf(d, world->card);
    Window rootRet = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &rootRet, &parent, &kids, &n)) return false;
    const int cx = world->cardX + 150, cy = world->cardY + 100;
    Window top = 0;
    for (unsigned i = n; i-- > 0 && !top;) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
      if (kids[i] == static_cast<Window>(dp::smokeWindow())) continue;
      if (cx >= a.x && cx < a.x + a.width && cy >= a.y && cy < a.y + a.height) top = kids[i];
    }
    if (kids) XFree(kids);
    return top == cardFrame;
  };
  EXPECT_TRUE(eventually(cardOnTop, 3s)) << "the card is under the fullscreen window";
  EXPECT_FALSE(e.dimmedAt(world->cardX + 150, world->cardY + 100));
  lift();
  // Dimming over, the card is nobody's transient any more.
  Window parent = 0;
  EXPECT_TRUE(eventually([&] { return !XGetTransientForHint(d, world->card, &parent); })) << parent;
}

// A kept window that stacks itself over everything (override-redirect and
// raised again whenever it is covered, as some games and players make their
// fullscreen windows) is one no manager can put under the card: the card
// says so once, with the state sent so the notification icon tells it, and
// the saying ends with the dimming.
TEST(Desktop, ACardKeptUnderAFullscreenWindowSaysSo) {
  Eyes& e = *world->eyes;
  ::Display* d = e.d();
  const int scr = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x805020;
  const Window k = XCreateWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, scr), DisplayHeight(d, scr), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  const Atom fullscreen = e.atom("_NET_WM_STATE_FULLSCREEN");
  XChangeProperty(d, k, e.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&fullscreen), 1);
  XMapRaised(d, k);
  XSync(d, False);
  keep({k});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load(); }));
  const int emitsBefore = hooks.emits.load();
  EXPECT_TRUE(eventually([&] {
    XRaiseWindow(d, k);
    XSync(d, False);
    return dp::cardBuried.load();
  }, 5s)) << "the card never said it is kept under the window";
  EXPECT_GT(hooks.emits.load(), emitsBefore);
  lift();
  EXPECT_FALSE(dp::cardBuried.load());
  XDestroyWindow(d, k);
  XSync(d, False);
}

}  // namespace

int main(int argc, char** argv) { return dimworld::runAll(argc, argv); }
