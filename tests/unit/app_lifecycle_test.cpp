// Start-up, the tick, second launches and shut-down.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app_fakes.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using fake::Post;
using fake::Rig;

TEST(Startup, WiresTheDimmingHooksBeforeTheControllerStarts) {
  Rig r(false);
  EXPECT_EQ(theApp.load(), nullptr);
  r.app.startup(r.shell);
  EXPECT_EQ(theApp.load(), &r.app);
  EXPECT_EQ(r.app.ctx.load(), &r.shell);
  EXPECT_EQ(r.ops.orderNow(),
            (std::vector<std::string>{"wireHooks", "restoreStaleBannerMute", "startNativeLoop"}));

  // The hooks reach this app and this model.
  ASSERT_TRUE(r.ops.hooks.emitNow && r.ops.hooks.muteToastsNow && r.ops.hooks.flushPrefs &&
              r.ops.hooks.setBannersMuted);
  r.ops.hooks.emitNow();
  EXPECT_EQ(r.shell.eventNames(), (std::vector<std::string>{"state"}));
  r.model.setMuteToasts(false);
  EXPECT_FALSE(r.ops.hooks.muteToastsNow());
  r.ops.hooks.setBannersMuted(true);
  EXPECT_EQ(r.ops.orderNow().back(), "bannersMuted(true)");
}

TEST(Startup, TheTickLoopBeatsAndEndsAtShutdown) {
  Rig r(false);
  r.app.timing.tick = 5ms;
  r.app.startup(r.shell);
  for (int i = 0; i < 400 && r.shell.eventsNow().empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(r.shell.eventNames(), (std::vector<std::string>{"state"}));
  r.model.setAutoFocus(false);
  r.model.setLiftOnBreak(true);
  r.app.Start();
  r.app.shutdown();
  // One beat may still be running; after it nothing more is pushed.
  std::this_thread::sleep_for(30ms);
  const auto n = r.shell.eventsNow().size();
  r.ops.setTargets({0x20});
  r.ops.clearRecords();
  // The loop has ended, not just gone quiet: work that ends now is never
  // noticed, so no break starts and nothing is posted (a beat every 5 ms
  // would have done both many times over).
  r.clock.advance(25min);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(r.model.snapshot().phase, "work");
  EXPECT_TRUE(r.ops.postsNow().empty());
  EXPECT_EQ(r.shell.eventsNow().size(), n);
}

TEST(SecondInstance, ShowsTheCardOnlyWhileItRuns) {
  Rig r(false);
  r.app.onSecondInstance();  // before start-up
  EXPECT_TRUE(r.shell.callsNow().empty());
  r.app.startup(r.shell);
  r.app.onSecondInstance();
  EXPECT_EQ(r.shell.callsNow(), (std::vector<std::string>{"unminimise", "show"}));
  r.app.shutdown();
  r.app.onSecondInstance();  // during shut-down
  EXPECT_EQ(r.shell.callsNow().size(), 2u);
}

TEST(Shutdown, GivesBannersBackHidesTheOverlayAndSaves) {
  Rig r;
  std::remove(fake::useTempCacheDir().append("/duskpane-prefs.json").c_str());
  r.app.shutdown();
  EXPECT_TRUE(r.app.shuttingDown);
  auto order = r.ops.orderNow();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[order.size() - 2], "bannersMuted(false)");
  EXPECT_EQ(order.back(), "hideSmoke");
  EXPECT_FALSE(fake::readFile(fake::useTempCacheDir() + "/duskpane-prefs.json").empty());
}

TEST(Quit, AsksTheShellOnceItIsKnownAndAQuitBeforeThatIsNotLost) {
  {
    Rig r(false);
    r.app.startup(r.shell);
    r.app.Quit();
    EXPECT_EQ(r.shell.callsNow(), (std::vector<std::string>{"quit"}));
  }
  // The page may quit before startup has made the shell known: nothing to
  // ask yet, and the quit is carried out as startup ends.
  Rig r(false);
  r.app.Quit();
  EXPECT_TRUE(r.shell.callsNow().empty());
  r.app.startup(r.shell);
  EXPECT_EQ(r.shell.callsNow(), (std::vector<std::string>{"quit"}));
}

TEST(Tick, AFaultSkipsTheRestOfTheBeatAndTheNextBeatRuns) {
  Rig r;
  r.shell.throwOnPosition = true;
  r.app.tick();
  EXPECT_TRUE(r.shell.eventsNow().empty());  // emitState was skipped
  EXPECT_NE(fake::readFile(logPath()).find("panic in tick: position broke"), std::string::npos);
  r.shell.throwOnPosition = false;
  r.app.tick();
  EXPECT_EQ(r.shell.eventNames(), (std::vector<std::string>{"state"}));
}

TEST(Tick, WorkEndsIntoTheBreakAndTheStateFollows) {
  Rig r;
  r.model.setAutoFocus(false);
  r.app.Start();
  r.app.tick();
  r.clock.advance(25min);
  r.app.tick();
  EXPECT_EQ(r.model.snapshot().phase, "break");
  EXPECT_EQ(r.ops.postsNow(), (std::vector<Post>{{msgHideSmoke, 0}}));
  auto ev = r.shell.eventsNow();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_NE(ev[1].payload.find(R"("phase":"break")"), std::string::npos);
  EXPECT_NE(ev[1].payload.find(R"("remainingSec":300)"), std::string::npos);
}

}  // namespace
}  // namespace dp
