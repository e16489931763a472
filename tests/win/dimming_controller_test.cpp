// The controller thread with its messages, tracking timer and overlay, driven
// only by posting, as the rest of the program drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "win32/handles.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "dimming_fixture.h"
#include "app/globals.h"

using namespace dp;
using namespace dpt;

namespace {

std::atomic<int> emits{0};
std::atomic<bool> failEmit{false};

class Controller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dimmingHooks().emitNow = [] {
      ++emits;
      if (failEmit.load()) throw std::runtime_error("emit refused");
    };
    startNativeLoop();
    nativeReady.wait();
    ASSERT_NE(ctrlHwnd.load(), 0u);
  }
  void SetUp() override {
    ASSERT_TRUE(helper.running());
    postNative(msgClearTargets);
    ASSERT_TRUE(waitUntil([] { return !hasTargets() && !smokeOn.load(); }));
  }
  void TearDown() override {
    postNative(msgClearTargets);
    waitUntil([] { return !hasTargets() && !smokeOn.load(); });
    if (card) ui.retire(card);
    mainHwndCache.store(0);  // a retired card is still a window
  }
  // Waits for `n` whole timer periods that began after this call.
  static bool waitTicks(std::uint64_t n) {
    std::uint64_t start = ctrlTimerTicks();
    return waitUntil([&] { return ctrlTimerTicks() >= start + n + 1; });
  }
  void keep(std::vector<HWND> windows) {
    postNative(msgResetTargetList);
    for (HWND h : windows) postNativeArg(msgAddTarget, hv(h));
    postNative(msgShowSmoke);
  }

  HelperWindows helper;
  static UiThread ui;
  HWND card = nullptr;
};
UiThread Controller::ui;

TEST_F(Controller, TheControllerWindowIsMessageOnlyOnItsOwnThread) {
  HWND ctrl = reinterpret_cast<HWND>(ctrlHwnd.load());
  EXPECT_EQ(className(hv(ctrl)), "DuskPaneCtrl");
  EXPECT_EQ(windowTitle(hv(ctrl)), "DuskPane Controller");
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"DuskPaneCtrl", nullptr), ctrl) << "message-only";
  EXPECT_EQ(GetWindowThreadProcessId(ctrl, nullptr), nativeThreadId.load());
  EXPECT_NE(nativeThreadId.load(), GetCurrentThreadId());
  // A message of nobody's table is the system's: it answers and the controller carries on.
  EXPECT_EQ(SendMessageW(ctrl, WM_USER + 42, 0, 0), 0);
  postNativeArg(msgAddTarget, 77);
  EXPECT_TRUE(waitUntil([] { return isTargetHwnd(77); }));
}

TEST_F(Controller, MessagesFromSeveralThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([t] {
      for (int k = 0; k < kEach; ++k) postNativeArg(msgAddTarget, (static_cast<hwnd_t>(t + 1) << 16) | k);
    });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(waitUntil([] { return targetsSnapshot().size() == kThreads * kEach; }));
  std::vector<int> next(kThreads, 0);
  for (hwnd_t h : targetsSnapshot()) {
    int t = static_cast<int>(h >> 16) - 1, k = static_cast<int>(h & 0xFFFF);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(k, next[t]) << "thread " << t;
    next[t] = k + 1;
  }
}

TEST_F(Controller, AFaultInAHandlerIsLoggedWithItsMessageAndTheNextMessageIsHandled) {
  LogTail log;
  failEmit = true;
  postNative(msgShowSmoke);  // empty list: pushes the state, which fails
  postNativeArg(msgAddTarget, 4242);
  bool handled = waitUntil([] { return isTargetHwnd(4242); });
  failEmit = false;
  EXPECT_TRUE(handled);
  EXPECT_TRUE(waitUntil([&] { return log.has("panic ctrlProc msg=32769 rec=emit refused"); })) << log.text();
}

TEST_F(Controller, HolesFollowAMovedWindowWithinATickAndAQuietTickTouchesNothing) {
  card = ui.card(1500, 800, 300, 200);
  auto kept = helper.open("followed", 100, 100, 400, 300);
  auto second = helper.open("second", 700, 100, 400, 300);
  int emitsBefore = emits;
  keep({kept.hwnd, second.hwnd});
  ASSERT_TRUE(waitUntil([] { return smokeOn.load(); }));
  EXPECT_TRUE(waitUntil([&] { return emits > emitsBefore; })) << "showing pushes the state";
  HWND smoke = reinterpret_cast<HWND>(smokeWindow());
  ASSERT_TRUE(waitTicks(1));

  {
    CountCalls counted;
    ASSERT_TRUE(waitTicks(3));
    EXPECT_EQ(counted.calls.changes(), 0) << "ticks with nothing moved make no call on the overlay";

    helper.move(kept.hwnd, 300, 250, 400, 300);
    // Location events do not arrive under Wine: the timer alone must do it.
    ASSERT_TRUE(waitTicks(1));
    EXPECT_EQ(counted.calls.regions.load(), 1);
  }
  EXPECT_FALSE(dimmedAt(smoke, 300 + 8, 250 + 8));
  EXPECT_TRUE(dimmedAt(smoke, 100 + 8, 100 + 8));
  EXPECT_FALSE(dimmedAt(smoke, 1501, 801)) << "the card's hole is still there";

  postNative(msgHideSmoke);
  ASSERT_TRUE(waitUntil([] { return !smokeOn.load(); }));
  EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(smoke); }));
  EXPECT_TRUE(smokeGeometry().holes.empty());
}

TEST_F(Controller, ClosingTheLastKeptWindowLiftsTheOverlayWithinATick) {
  card = ui.card();
  auto kept = helper.open("closing", 100, 100, 400, 300);
  keep({kept.hwnd});
  ASSERT_TRUE(waitUntil([] { return smokeOn.load(); }));
  LogTail log;
  helper.close(kept.hwnd);
  std::uint64_t closedAt = ctrlTimerTicks();
  ASSERT_TRUE(waitUntil([] { return !smokeOn.load(); }));
  // The tick running when the window went, or the next one, saw it.
  EXPECT_LE(ctrlTimerTicks() - closedAt, 2u);
  EXPECT_TRUE(waitUntil([&] { return log.has("smoke off"); }));
  EXPECT_TRUE(waitUntil([] { return !IsWindowVisible(reinterpret_cast<HWND>(smokeWindow())); }));
  EXPECT_FALSE(hasTargets());
}

TEST_F(Controller, FocusTargetThroughTheController) {
  card = ui.card();
  auto a = helper.open("focus me", 100, 100, 400, 300);
  postNative(msgResetTargetList);
  postNativeArg(msgAddTarget, hv(a.hwnd));
  helper.minimise(a.hwnd);
  LogTail log;
  postNativeArg(msgFocusTarget, static_cast<std::uintptr_t>(-1));
  postNativeArg(msgFocusTarget, 0);
  ASSERT_TRUE(waitUntil([&] { return log.has("focus target"); }));
  EXPECT_FALSE(iconic(hv(a.hwnd)));
  EXPECT_EQ(log.text().find("focus target -1"), std::string::npos);
  EXPECT_NE(log.text().find("focus target 0"), std::string::npos);
}

TEST_F(Controller, ATimerMessageWhileDimmingIsOffTouchesNothing) {
  card = ui.card();
  auto kept = helper.open("kept but not dimmed", 100, 100, 400, 300);
  postNative(msgResetTargetList);
  postNativeArg(msgAddTarget, hv(kept.hwnd));
  ASSERT_TRUE(waitUntil([] { return hasTargets(); }));
  CountCalls counted;
  HWND ctrl = reinterpret_cast<HWND>(ctrlHwnd.load());
  for (int i = 0; i < 3; ++i) SendMessageW(ctrl, WM_TIMER, kTrackTimerId, 0);
  EXPECT_EQ(counted.calls.changes(), 0);
  EXPECT_FALSE(smokeOn.load());
  EXPECT_FALSE(isTopmostWindow(hv(kept.hwnd)));
}

// The hook goes in at the first showing and out at every hiding, the timer
// with it; a thousand showings never leave more than one hook.
TEST_F(Controller, TrackingStartsAtShowAndEndsAtHideAcrossAThousandCycles) {
  card = ui.card();
  HWND kept = ui.window(L"DpTestCard", L"kept here", 100, 100, 400, 300, 0);
  ASSERT_EQ(liveHandles(HandleKind::WinEventHook), 0);
  // The overlay's own calls are skipped: without a window manager Wine takes
  // its time over each showing and hiding; the tracking is what is counted.
  struct NoCalls final : SmokeCalls {
    void move(hwnd_t, const rect&) override {}
    void region(hwnd_t, const rect&, const std::vector<rect>&) override {}
    void show(hwnd_t) override {}
    void toTop(hwnd_t) override {}
    void hide(hwnd_t) override {}
  } none;
  setSmokeCalls(&none);
  keep({kept});
  ASSERT_TRUE(waitUntil([] { return smokeOn.load(); }));
  // smokeOn changes a step before the tracking does: poll for the hook.
  EXPECT_TRUE(waitUntil([] { return liveHandles(HandleKind::WinEventHook) == 1; })) << "installed at show";
  EXPECT_TRUE(waitTicks(1)) << "the timer runs while dimmed";
  postNative(msgHideSmoke);
  ASSERT_TRUE(waitUntil([] { return !smokeOn.load(); }));
  EXPECT_TRUE(waitUntil([] { return liveHandles(HandleKind::WinEventHook) == 0; })) << "unhooked at hide";
  // The hook goes after the timer: from here no tick can come any more.
  std::uint64_t ticks = ctrlTimerTicks();
  Sleep(3 * kTrackPeriodMs);  // three periods in which a running timer would fire
  EXPECT_EQ(ctrlTimerTicks(), ticks) << "the timer was killed at hide";

  // Each showing and each hiding pushes the state once: that counts them done.
  const int base = emits;
  for (int i = 0; i < 1000; ++i) {
    postNative(msgShowSmoke);
    postNative(msgHideSmoke);
  }
  postNative(msgShowSmoke);
  ASSERT_TRUE(waitUntil([&] { return emits >= base + 2001; }, 120000));
  EXPECT_TRUE(smokeOn.load());
  EXPECT_EQ(liveHandles(HandleKind::WinEventHook), 1);
  postNative(msgHideSmoke);
  ASSERT_TRUE(waitUntil([&] { return emits >= base + 2002; }));
  EXPECT_FALSE(smokeOn.load());
  EXPECT_EQ(liveHandles(HandleKind::WinEventHook), 0);
  setSmokeCalls(nullptr);
  ui.retire(kept);
}

}  // namespace
