// The X11 ground against a real server and window manager: properties read
// back as written, a window gone between two requests is an answer, and our
// own window is found by process and name.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "x11/dim.h"
#include "x11/xdisplay.h"

namespace {

using dp::x11::Connection;

Window makeWindow(Connection& c, const char* name, int x, int y, int w, int h, bool withPid = true) {
  ::Display* d = c.get();
  Window win = XCreateSimpleWindow(d, c.root(), x, y, w, h, 0, 0, 0);
  const Atom utf8 = c.atom("UTF8_STRING");
  XChangeProperty(d, win, c.atom("_NET_WM_NAME"), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), static_cast<int>(strlen(name)));
  if (withPid) {
    long pid = getpid();
    XChangeProperty(d, win, c.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(d, win, &hints);
  XMapWindow(d, win);
  XSync(d, False);
  return win;
}

template <class F>
bool eventually(F&& f) {
  for (int i = 0; i < 100; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(X11Ground, ReadsNamesPidsAndTheManagersClientList) {
  Connection c;
  ASSERT_TRUE(c);
  Window w = makeWindow(c, "Grüße \xE2\x9C\x93", 100, 120, 300, 200);
  EXPECT_EQ(dp::x11::windowName(c.get(), w), "Grüße \xE2\x9C\x93");
  EXPECT_EQ(dp::x11::windowPid(c.get(), w), static_cast<std::uint32_t>(getpid()));
  // WM_NAME as Latin-1 when there is no _NET_WM_NAME.
  Window old = XCreateSimpleWindow(c.get(), c.root(), 0, 0, 10, 10, 0, 0, 0);
  const unsigned char latin[] = {'C', 'a', 'f', 0xE9};
  XChangeProperty(c.get(), old, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin, 4);
  EXPECT_EQ(dp::x11::windowName(c.get(), old), "Caf\xC3\xA9");

  ASSERT_TRUE(eventually([&] {
    for (Window x : dp::x11::clientList(c.get(), true)) {
      if (x == w) return true;
    }
    return false;
  }));
  // The frame the manager put around it is part of its outer rectangle.
  dp::rect inner, outer;
  ASSERT_TRUE(eventually([&] {
    return dp::x11::clientRect(c.get(), w, inner) && dp::x11::frameRect(c.get(), w, outer) && outer.Top < inner.Top;
  }));
  EXPECT_EQ(inner.Right - inner.Left, 300);
  EXPECT_EQ(inner.Bottom - inner.Top, 200);
  EXPECT_LE(outer.Left, inner.Left);
  EXPECT_GE(outer.Bottom, inner.Bottom);
  EXPECT_EQ(dp::x11::findOwnWindow(c.get(), "Grüße \xE2\x9C\x93"), w);
  EXPECT_EQ(dp::x11::findOwnWindow(c.get(), "nobody"), 0u);
  EXPECT_TRUE(dp::x11::mapped(c.get(), w));
}

TEST(X11Ground, AWindowThatIsGoneIsAnAnswerNotACrash) {
  Connection c;
  ASSERT_TRUE(c);
  Window w = makeWindow(c, "short-lived", 10, 10, 50, 50);
  XDestroyWindow(c.get(), w);
  XSync(c.get(), False);
  dp::rect r;
  EXPECT_FALSE(dp::x11::clientRect(c.get(), w, r));
  EXPECT_FALSE(dp::x11::frameRect(c.get(), w, r));
  EXPECT_FALSE(dp::x11::mapped(c.get(), w));
  EXPECT_EQ(dp::x11::windowName(c.get(), w), "");
  EXPECT_TRUE(dp::x11::longs(c.get(), w, c.atom("_NET_WM_PID")).empty());
  {
    dp::x11::ErrorTrap trap(c.get());
    XMapWindow(c.get(), w);
    EXPECT_TRUE(trap.failed());
  }
  // Outside a trap an error on our connection is logged, and the program goes on.
  XMapWindow(c.get(), w);
  XSync(c.get(), False);
  dp::rect screen = dp::x11::screenRect(c.get());
  EXPECT_GT(screen.Right, 0);
}

// An unmapped client is still alive while its manager keeps it: minimised
// (Iconic), or on a workspace not shown (icewm unmaps the client itself there
// and leaves it Normal). Withdrawn, or with no state at all, it is gone.
TEST(X11Ground, AnUnmappedClientIsAliveWhileItsManagerKeepsIt) {
  Connection c;
  ASSERT_TRUE(c);
  // The server hands this connection the id range a closed one had, and the
  // manager may still act on a window of that one (the test above maps and
  // destroys one at once): a few windows first take the ids it could mean.
  for (int i = 0; i < 4; ++i) XCreateSimpleWindow(c.get(), c.root(), 0, 0, 1, 1, 0, 0, 0);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;  // no manager touches it: the test sets its state
  const Window w = XCreateWindow(c.get(), DefaultRootWindow(c.get()), 5, 5, 40, 40, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attrs);
  const Atom wmState = c.atom("WM_STATE");
  auto setState = [&](long st) {
    long v[2] = {st, 0};
    XChangeProperty(c.get(), w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v), 2);
    XSync(c.get(), False);
  };
  EXPECT_FALSE(dp::x11::clientAlive(c.get(), w)) << "no state";
  const struct {
    long state;
    bool alive;
  } cases[] = {{NormalState, true}, {IconicState, true}, {WithdrawnState, false}};
  for (const auto& k : cases) {
    setState(k.state);
    EXPECT_EQ(dp::x11::clientAlive(c.get(), w), k.alive) << "state " << k.state;
  }
  XDestroyWindow(c.get(), w);
  XSync(c.get(), False);
  EXPECT_FALSE(dp::x11::clientAlive(c.get(), w));
}

// A trap costs no round trip of its own where the batch ends in a request
// with a reply (the overlay's quiet update is only its geometry requests),
// yet still counts a vanished window's error, and only errors of its own.
TEST(X11Ground, ATrapCountsItsOwnErrorsWithoutRoundTripsOfItsOwn) {
  Connection c;
  ASSERT_TRUE(c);
  ::Display* d = c.get();
  const Window live = makeWindow(c, "trap-live", 10, 10, 50, 50);
  const Window gone = makeWindow(c, "trap-gone", 10, 10, 50, 50);
  XDestroyWindow(d, gone);
  XSync(d, False);
  dp::rect r;
  struct Case {
    const char* what;
    std::vector<Window> batch;
    bool failed;
  } cases[] = {
      {"all there", {live, live}, false},
      {"one gone, first", {gone, live}, true},
      {"one gone, last", {live, gone}, true},
  };
  for (const Case& k : cases) {
    const unsigned long before = NextRequest(d);
    bool failed;
    {
      dp::x11::ErrorTrap trap(d);
      for (Window w : k.batch) dp::x11::rootChildRect(d, w, r);
      failed = trap.failed();
    }
    EXPECT_EQ(failed, k.failed) << k.what;
    EXPECT_EQ(NextRequest(d), before + k.batch.size()) << k.what << ": the trap made requests of its own";
  }
  // An error of a request made before the trap, arriving while it is set,
  // is not the trap's.
  XMapWindow(d, gone);  // fails; no reply to wait for
  {
    dp::x11::ErrorTrap trap(d);
    EXPECT_TRUE(dp::x11::rootChildRect(d, live, r));
    EXPECT_FALSE(trap.failed());
  }
  // A batch of requests without replies still learns of its failures.
  {
    dp::x11::ErrorTrap trap(d);
    XMapWindow(d, gone);
    EXPECT_TRUE(trap.failed());
  }
}

}  // namespace
