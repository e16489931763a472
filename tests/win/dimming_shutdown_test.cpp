// Shutdown hides the overlay from the shell's thread while the controller may
// be updating it: the controller does the hiding in turn with its own work,
// and nothing queued behind brings the overlay back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "win32/handles.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "dimming_fixture.h"
#include "app/globals.h"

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

// The same through a whole program's life in a process of its own: once it
// has exited, nothing it raised or focused is left always-on-top, and what
// was so by itself still is. (No card there: kept windows go to the top of
// the always-on-top band.)
TEST(Shutdown, AfterTheProgramExitsNoWindowItRaisedStaysOnTop) {
  HelperWindows helper;
  ASSERT_TRUE(helper.running());
  auto focusedOff = helper.open("focused while off", 100, 100, 300, 200);
  auto focusedOn = helper.open("focused while dimmed", 500, 100, 300, 200);
  auto pinned = helper.open("on top by itself", 900, 100, 300, 200);
  helper.topmost(pinned.hwnd);
  auto num = [](HWND h) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(h)); };
  std::wstring cmd = L"\"" + toolPath("dp_dimexit.exe") + L"\" " + num(focusedOff.hwnd) + L" " + num(focusedOn.hwnd) +
                     L" " + num(pinned.hwnd);
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  KernelHandle proc(pi.hProcess), thread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(proc.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(proc.get(), &code);
  EXPECT_EQ(code, 0u) << "2: dimming never came on, 3: the controller did not stop";
  for (auto w : {focusedOff, focusedOn})
    EXPECT_TRUE(waitUntil([&] { return !isTopmostWindow(hv(w.hwnd)); })) << windowTitle(hv(w.hwnd));
  EXPECT_TRUE(isTopmostWindow(hv(pinned.hwnd)));
}

}  // namespace
