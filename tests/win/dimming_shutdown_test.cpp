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
  auto kept = helper.open("kept at shutdown", 100, 100, 400, 300);
  auto focused = helper.open("focused before dimming", 600, 100, 300, 200);
  auto pinned = helper.open("always on top by itself", 1000, 100, 300, 200);
  helper.topmost(pinned.hwnd);
  postNative(msgResetTargetList);
  postNativeArg(msgAddTarget, hv(focused.hwnd));
  postNativeArg(msgAddTarget, hv(pinned.hwnd));
  // Focused while dimming is off: brought forward, never pinned on top.
  LogTail focusLog;
  postNativeArg(msgFocusTarget, 0);
  ASSERT_TRUE(waitUntil([&] { return focusLog.has("focus target 0"); }));
  EXPECT_FALSE(isTopmostWindow(hv(focused.hwnd)));
  // The card comes after the focusing: without it the window would have gone
  // to the top of the always-on-top band.
  HWND card = ui.card();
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

  // The program's end: the controller stops after shutdown's hide. Nothing
  // we raised is left always-on-top; what was so by itself still is.
  EXPECT_TRUE(stopNativeLoop());
  for (auto w : {kept, focused})
    EXPECT_TRUE(waitUntil([&] { return !isTopmostWindow(hv(w.hwnd)); })) << windowTitle(hv(w.hwnd));
  EXPECT_TRUE(isTopmostWindow(hv(pinned.hwnd)));
  ui.retire(card);
}

}  // namespace
