#include <windows.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "dimming/winapi.h"
#include "shell/globals.h"
#include "shell/log.h"

namespace dp {

std::atomic<hwnd_t> ctrlHwnd{0};
std::atomic<std::uint32_t> nativeThreadId{0};

namespace {

std::atomic<std::uint64_t> timerTicks{0};
std::once_flag started;

void runController() {
  nativeThreadId.store(currentThreadID());
  ensureSmokeClass();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ctrlProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"DuskPaneCtrl";
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, L"DuskPaneCtrl", L"DuskPane Controller", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst,
                           nullptr);
  // The message-only window lives as long as the process: nothing destroys it.
  ctrlHwnd.store(reinterpret_cast<hwnd_t>(h));
  nativeReady.signal();
  if (!h) {
    logf("controller window creation failed");
    return;
  }
  MSG m;
  for (;;) {
    BOOL r = GetMessageW(&m, nullptr, 0, 0);
    if (static_cast<std::int32_t>(r) <= 0) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

std::uint64_t ctrlTimerTicks() { return timerTicks.load(); }

LRESULT CALLBACK ctrlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    switch (msg) {
      case msgShowSmoke:
        showSmoke();
        return 0;
      case msgHideSmoke:
        hideSmoke();
        return 0;
      case msgClearTargets:
        clearTargets();
        return 0;
      case msgResetTargetList:
        setTargets({});
        return 0;
      case msgAddTarget:
        addTarget(static_cast<hwnd_t>(wParam));
        return 0;
      case msgFocusTarget:
        focusTarget(static_cast<std::intptr_t>(wParam));
        return 0;
      case WM_TIMER:
        if (smokeOn.load()) {
          updateSmokeHole();
          keepCardVisible();
        }
        timerTicks.fetch_add(1);
        return 0;
      case WM_DESTROY:
        stopTracking();
        return 0;
      default:
        break;
    }
  } catch (const std::exception& e) {
    logf("panic ctrlProc msg=%u rec=%s", msg, e.what());
    return 0;
  } catch (...) {
    logf("panic ctrlProc msg=%u rec=%s", msg, "unknown fault");
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void startNativeLoop() {
  std::call_once(started, [] { std::thread(runController).detach(); });
}

void postNativeArg(unsigned msg, std::uintptr_t wParam) {
  nativeReady.wait();
  hwnd_t h = ctrlHwnd.load();
  if (!h) return;
  PostMessageW(reinterpret_cast<HWND>(h), msg, wParam, 0);
}

void postNative(unsigned msg) { postNativeArg(msg, 0); }

}  // namespace dp
