// The controller without a display it can open: it says so in the log, every
// post returns at once and changes nothing, shutdown's hide and the stop
// still do their part. A program of its own: the controller starts once.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"

namespace {

TEST(X11DimmingNoDisplay, PostsAreDroppedAndShutdownStillHidesAndStops) {
  // A display nobody answers on.
  setenv("DISPLAY", ":65000", 1);
  std::atomic<int> emits{0}, banner{-1}, flushes{0};
  auto& h = dp::dimmingHooks();
  h.emitNow = [&] { emits++; };
  h.setBannersMuted = [&](bool m) { banner = m ? 1 : 0; };
  h.muteToastsNow = [] { return true; };
  h.flushPrefs = [&] { flushes++; };

  dp::startNativeLoop();
  dp::postNative(dp::msgResetTargetList);
  dp::postNativeArg(dp::msgAddTarget, 12345);
  dp::postNative(dp::msgShowSmoke);
  dp::postNativeArg(dp::msgFocusTarget, 0);
  EXPECT_EQ(dp::ctrlHwnd.load(), 0u);
  EXPECT_FALSE(dp::hasTargets());
  EXPECT_FALSE(dp::smokeOn.load());
  EXPECT_EQ(emits.load(), 0);
  dp::setSmokeAlpha(100);  // kept for an overlay that never comes
  EXPECT_EQ(dp::smokeAlpha(), 100);

  // Shutdown: banners given back, preferences written, state pushed.
  dp::hideSmoke();
  EXPECT_EQ(banner.load(), 0);
  EXPECT_EQ(flushes.load(), 1);
  EXPECT_EQ(emits.load(), 1);
  EXPECT_TRUE(dp::stopNativeLoop(5000));

  std::ifstream log(dp::logPath());
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("controller window creation failed"), std::string::npos) << text.str();
}

}  // namespace
