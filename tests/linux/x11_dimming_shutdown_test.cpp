// Shutdown while the controller is stuck in the middle of a showing: the
// shell's thread waits its bound, then hides the overlay and gives the kept
// window's always-on-top state back over a connection of its own; when the
// controller comes free, its showing neither raises nor shows anything, and
// it stops within its bound. A program of its own: after its shutdown the
// dimming never comes back, so nothing could run after this in one process.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "dimming/ctrl_x11.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"
#include "manager_wait.h"

namespace {

using namespace std::chrono_literals;

using dptest::eventually;
using dptest::waitForManager;

TEST(X11DimmingShutdown, AStuckControllerIsHiddenAroundAndNothingShowsAfterwards) {
  dp::x11::Connection c;
  ASSERT_TRUE(c);
  ::Display* d = c.get();
  ASSERT_TRUE(waitForManager(d));
  const std::string title = "dp-stuck-" + std::to_string(getpid());
  const pid_t logo = fork();
  if (logo == 0) {
    execlp("xlogo", "xlogo", "-geometry", "200x200+100+100", "-title", title.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Window w = 0;
  ASSERT_TRUE(eventually([&] {
    for (Window x : dp::x11::clientList(d, false))
      if (dp::x11::windowName(d, x) == title && dp::x11::topLevelOf(d, x) != x) w = x;
    return w != 0;
  }, 30s)) << [&] {
    std::string names;
    for (Window x : dp::x11::clientList(d, false))
      names += dp::x11::windowName(d, x) + (dp::x11::topLevelOf(d, x) != x ? " (framed); " : "; ");
    return names + (kill(logo, 0) == 0 ? "xlogo runs" : "xlogo gone");
  }();
  const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  std::atomic<int> emits{0}, banner{-1}, flushes{0};
  auto& h = dp::dimmingHooks();
  h.emitNow = [&] { emits++; };
  h.setBannersMuted = [&](bool m) { banner = m ? 1 : 0; };
  h.muteToastsNow = [] { return true; };
  h.flushPrefs = [&] { flushes++; };

  dp::startNativeLoop();
  dp::postNative(dp::msgResetTargetList);
  dp::postNativeArg(dp::msgAddTarget, w);
  dp::postNative(dp::msgShowSmoke);
  ASSERT_TRUE(eventually([&] { return dp::smokeOn.load() && dp::x11::hasNetState(d, w, above); }));
  const Window smoke = static_cast<Window>(dp::smokeWindow());
  ASSERT_TRUE(eventually([&] { return banner.load() == 1 && dp::x11::mapped(d, smoke); }));

  // The controller is held inside its next showing, between the list and the raise.
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::atomic<int> raisedLate{-1};
  dp::xdim::setSeam([&](const char* where) {
    if (std::strcmp(where, "show:raised") == 0) {
      // Once shutdown has lowered everything, a raise still under way is not made.
      std::lock_guard<std::mutex> lk(dp::raisedMu);
      raisedLate = dp::raisedWasTopmost.empty() ? 0 : 1;
      return;
    }
    if (std::strcmp(where, "show:listed") != 0) return;
    std::unique_lock<std::mutex> lk(mu);
    held = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
  });
  dp::postNative(dp::msgShowSmoke);
  {
    std::unique_lock<std::mutex> lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return held; }));
  }
  // Shutdown's hide: waits its bound for the stuck controller, then does it here.
  dp::hideSmoke();
  EXPECT_FALSE(dp::smokeOn.load());
  EXPECT_EQ(banner.load(), 0);
  EXPECT_GE(flushes.load(), 1);
  EXPECT_TRUE(eventually([&] { return !dp::x11::mapped(d, smoke); }));
  EXPECT_TRUE(eventually([&] { return !dp::x11::hasNetState(d, w, above); }));
  {
    std::lock_guard<std::mutex> lk(dp::raisedMu);
    EXPECT_TRUE(dp::raisedWasTopmost.empty());
  }

  // Freed, the controller finishes its showing without raising or showing.
  {
    std::lock_guard<std::mutex> lk(mu);
    release = true;
  }
  cv.notify_all();
  dp::postNative(dp::msgShowSmoke);  // a later showing: refused after shutdown's hide
  EXPECT_TRUE(dp::stopNativeLoop(5000));
  dp::xdim::setSeam(nullptr);
  EXPECT_EQ(raisedLate.load(), 0);
  EXPECT_FALSE(dp::smokeOn.load());
  // Give the manager time to act on anything that was (wrongly) sent.
  dp::x11::Connection look;
  XSync(look.get(), False);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(dp::x11::hasNetState(d, w, above));
  {
    std::lock_guard<std::mutex> lk(dp::raisedMu);
    EXPECT_TRUE(dp::raisedWasTopmost.empty());
  }
  kill(logo, SIGTERM);
  waitpid(logo, nullptr, 0);
}

}  // namespace
