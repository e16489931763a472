// Shutdown hides the overlay from the shell's thread while the controller may
// be updating it: the controller does the hiding in turn with its own work,
// and nothing queued behind brings the overlay back.
#include <gtest/gtest.h>

#include <atomic>

#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "dimming_fixture.h"
#include "shell/globals.h"

using namespace dp;
using namespace dpt;

namespace {

std::atomic<DWORD> hiddenOn{0};

TEST(Shutdown, HideFromAnotherThreadEndsHiddenWithGeometryClearedAndStaysSo) {
  HelperWindows helper;
  UiThread ui;
  ASSERT_TRUE(helper.running());
  dimmingHooks().flushPrefs = [] { hiddenOn = GetCurrentThreadId(); };
  startNativeLoop();
  nativeReady.wait();
  HWND card = ui.card();
  auto kept = helper.open("kept at shutdown", 100, 100, 400, 300);
  postNative(msgResetTargetList);
  postNativeArg(msgAddTarget, hv(kept.hwnd));
  postNative(msgShowSmoke);
  ASSERT_TRUE(waitUntil([] { return smokeOn.load(); }));
  HWND smoke = reinterpret_cast<HWND>(smokeWindow());

  // Keep the controller busy moving holes while shutdown comes, with a
  // showing still queued behind.
  helper.move(kept.hwnd, 150, 150, 400, 300);
  postNative(msgShowSmoke);
  LogTail log;
  hideSmoke();  // this thread plays the shell's

  EXPECT_EQ(hiddenOn.load(), nativeThreadId.load()) << "the controller did the hiding";
  EXPECT_FALSE(smokeOn.load());
  EXPECT_TRUE(smokeGeometry().holes.empty());
  EXPECT_EQ(smokeGeometry().bounds, rect{});
  EXPECT_TRUE(log.has("smoke off"));
  EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(smoke); }));

  // The queued showing and later ticks change nothing any more.
  postNative(msgShowSmoke);
  helper.move(kept.hwnd, 400, 400, 400, 300);
  Sleep(3 * kTrackPeriodMs);
  EXPECT_FALSE(smokeOn.load());
  EXPECT_FALSE(IsWindowVisible(smoke));
  EXPECT_TRUE(smokeGeometry().holes.empty());
  ui.retire(card);
}

}  // namespace
