// The controller at the program's edges: posts made before it is ready,
// shutdown's final hide (its own, not anyone's), a controller stuck in a hung
// window at shutdown, and the loop's end before the program goes. The tests
// share one controller and run in the order written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

std::atomic<int> emits{0}, flushes{0};
std::atomic<bool> gateFlushes{false};
KernelHandle flushGate(CreateSemaphoreW(nullptr, 0, 100, nullptr));

// A hook the test can hold the controller in: each flush on the controller
// thread waits for one release while gateFlushes is set.
void installHooks() {
  dimmingHooks().emitNow = [] { ++emits; };
  dimmingHooks().flushPrefs = [] {
    ++flushes;
    if (gateFlushes.load() && currentThreadID() == nativeThreadId.load())
      WaitForSingleObject(flushGate.get(), 30000);
  };
}

// Runs fn on a thread of its own, reporting when it has returned.
class Background {
 public:
  explicit Background(std::function<void()> fn) : t_([this, fn] {
    fn();
    done_ = true;
  }) {}
  ~Background() { t_.join(); }
  bool done() const { return done_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::thread t_;
};

TEST(ControllerEdges, APostBeforeTheControllerIsReadyWaitsAndIsThenHandled) {
  installHooks();
  ASSERT_FALSE(nativeReady.signalled());
  Background poster([] { postNativeArg(msgAddTarget, 0x4321); });
  Sleep(200);
  EXPECT_FALSE(poster.done()) << "a post waits until the controller window was tried";
  startNativeLoop();
  EXPECT_TRUE(waitUntil([&] { return poster.done(); }));
  EXPECT_TRUE(waitUntil([] { return isTargetHwnd(0x4321); }));
  postNative(msgResetTargetList);
  ASSERT_TRUE(waitUntil([] { return !hasTargets(); }));
}

// A Stop's hide is running when shutdown asks for its own: shutdown must wait
// for its own, not return when the earlier one ends.
TEST(ControllerEdges, ShutdownWaitsForItsOwnHideNotForOneAlreadyRunning) {
  ASSERT_NE(ctrlHwnd.load(), 0u);
  gateFlushes = true;
  const int before = flushes;
  postNative(msgHideSmoke);  // the Stop's
  ASSERT_TRUE(waitUntil([&] { return flushes == before + 1; })) << "the Stop's hide is held in its flush";

  Background shutdown([] { hideSmoke(); });  // this thread plays the shell's
  Sleep(200);                                // its hide is queued behind the Stop's
  ReleaseSemaphore(flushGate.get(), 1, nullptr);
  ASSERT_TRUE(waitUntil([&] { return flushes == before + 2; })) << "shutdown's own hide reached its flush";
  // Held there: shutdown must still be waiting.
  EXPECT_FALSE(waitUntil([&] { return shutdown.done(); }, 500)) << "shutdown returned before its own hide was done";
  ReleaseSemaphore(flushGate.get(), 1, nullptr);
  EXPECT_TRUE(waitUntil([&] { return shutdown.done(); }));
  gateFlushes = false;
}

// The controller hangs in a window call while lowering at shutdown: the last
// resort must still finish in its bound and lower what the controller did not.
TEST(ControllerEdges, ShutdownsLastResortFinishesWhileTheControllerHangsInAWindowCall) {
  HelperWindows helper;
  ASSERT_TRUE(helper.running());
  auto kept = helper.open("raised at shutdown", 100, 100, 300, 200);
  raiseTargets({hv(kept.hwnd)});
  ASSERT_TRUE(isTopmostWindow(hv(kept.hwnd)));

  // A window whose thread stops answering: any call that must be handled by
  // that thread (SetWindowPos from another thread is one) waits for it.
  KernelHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HWND hung = nullptr;
  std::thread owner([&] {
    hung = CreateWindowExW(0, L"Static", L"hung", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made.get());
    WaitForSingleObject(release.get(), 60000);  // no pumping meanwhile
    DestroyWindow(hung);
  });
  WaitForSingleObject(made.get(), INFINITE);
  {
    std::lock_guard<std::mutex> lk(raisedMu);
    raisedWasTopmost[hv(hung)] = false;  // as if raised before its thread hung
  }
  postNative(msgHideSmoke);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lk(raisedMu);
    return raisedWasTopmost.count(hv(hung)) == 0;
  }));
  Sleep(100);  // inside its SetWindowPos on the hung window by now

  LogTail log;
  auto t0 = GetTickCount64();
  Background shutdown([] { hideSmoke(); });
  bool finished = waitUntil([&] { return shutdown.done(); }, kFinalHideWaitMs + 15000);
  EXPECT_TRUE(finished) << "the last resort hung with the controller";
  EXPECT_GE(GetTickCount64() - t0, kFinalHideWaitMs - 100) << "it waited for the controller first";
  EXPECT_TRUE(log.has("hiding it from shutdown"));
  EXPECT_FALSE(smokeOn.load());
  // Lowered by the last resort when the controller hung before reaching it,
  // by the controller otherwise (then already before the last resort).
  EXPECT_TRUE(waitUntil([&] { return !isTopmostWindow(hv(kept.hwnd)); }));

  // Released, the controller finishes the hide it hung in and then shutdown's
  // own, each pushing the state once.
  const int pushed = emits;
  SetEvent(release.get());
  owner.join();
  EXPECT_TRUE(waitUntil([&] { return emits >= pushed + 2; }));
  {
    std::lock_guard<std::mutex> lk(raisedMu);
    EXPECT_TRUE(raisedWasTopmost.empty());
  }
}

// The loop ends behind what was queued, the thread is joined, and nothing it
// does follows; later posts are dropped.
TEST(ControllerEdges, StoppingHandlesWhatIsQueuedThenEndsAndJoins) {
  HWND ctrl = reinterpret_cast<HWND>(ctrlHwnd.load());
  ASSERT_TRUE(IsWindow(ctrl));
  const int before = emits;
  postNative(msgHideSmoke);
  postNative(msgHideSmoke);
  EXPECT_TRUE(stopNativeLoop());
  EXPECT_EQ(emits, before + 2) << "both queued messages were handled before the loop ended";
  EXPECT_FALSE(IsWindow(ctrl));
  EXPECT_EQ(ctrlHwnd.load(), 0u);
  EXPECT_EQ(liveHandles(HandleKind::WinEventHook), 0);

  postNative(msgHideSmoke);  // returns at once, handled by nobody
  Sleep(3 * kTrackPeriodMs);
  EXPECT_EQ(emits, before + 2);
  EXPECT_TRUE(stopNativeLoop()) << "a second stop has nothing to do";
}

}  // namespace
