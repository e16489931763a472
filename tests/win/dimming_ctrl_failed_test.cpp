// The controller window cannot be made: the failure is logged, every post
// returns at once and changes nothing, and the thread is gone.
#include <gtest/gtest.h>

#include "dimming/native.h"
#include "dimming/targets.h"
#include "dimming_fixture.h"
#include "app/globals.h"

using namespace dp;
using namespace dpt;

namespace {

// Taken first under the controller's class name, refusing every window.
LRESULT CALLBACK refuseCreation(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) return FALSE;
  return DefWindowProcW(h, m, w, l);
}

TEST(ControllerCreationFailed, PostsAreDroppedAtOnceAndTheFailureIsLogged) {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = refuseCreation;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DuskPaneCtrl";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  int emits = 0;
  dimmingHooks().emitNow = [&] { ++emits; };

  LogTail log;
  startNativeLoop();
  nativeReady.wait();
  EXPECT_EQ(ctrlHwnd.load(), 0u);
  EXPECT_TRUE(waitUntil([&] { return log.has("controller window creation failed"); }));

  for (unsigned msg : {msgResetTargetList, msgShowSmoke, msgHideSmoke, msgClearTargets, msgFocusTarget})
    postNative(msg);
  postNativeArg(msgAddTarget, 0x55);
  Sleep(300);
  EXPECT_FALSE(hasTargets());
  EXPECT_EQ(emits, 0) << "no handler ran";
  EXPECT_TRUE(stopNativeLoop()) << "the thread ended by itself and is joined";
  dimmingHooks() = {};
}

}  // namespace
