#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "dimming/raised.h"
#include "base/log.h"

namespace dp {

std::atomic<hwnd_t> ctrlHwnd{0};
std::atomic<std::uint32_t> nativeThreadId{0};

namespace {

std::atomic<std::uint64_t> timerTicks{0};

// The controller thread, started once and joined by stopNativeLoop.
std::mutex threadMu;
// A program that never stopped the controller (a test, an early exit) must
// not die of a joinable thread at static destruction: it is let go then.
struct ControllerThread {
  std::thread t;
  ControllerThread() = default;
  ControllerThread(const ControllerThread&) = delete;
  ControllerThread& operator=(const ControllerThread&) = delete;
  ~ControllerThread() {
    if (t.joinable()) t.detach();
  }
};
ControllerThread controller;   // guarded by threadMu
bool controllerStarted = false;  // guarded by threadMu
std::mutex endedMu;
std::condition_variable endedCv;
bool loopEnded = false;  // guarded by endedMu
std::atomic<bool> stopping{false};

void markEnded() {
  {
    std::lock_guard<std::mutex> lk(endedMu);
    loopEnded = true;
  }
  endedCv.notify_all();
}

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
  // The message-only window lives until stopNativeLoop closes it.
  ctrlHwnd.store(reinterpret_cast<hwnd_t>(h));
  nativeReady.signal();
  if (!h) {
    logf("controller window creation failed");
    markEnded();
    return;
  }
  MSG m;
  for (;;) {
    BOOL r = GetMessageW(&m, nullptr, 0, 0);
    if (static_cast<std::int32_t>(r) <= 0) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // Windows and hooks die with their thread: put them away while it runs.
  destroySmokeWindow();
  ctrlHwnd.store(0);
  markEnded();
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
        hideSmokeAnswering(wParam);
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
      case WM_CLOSE:  // only stopNativeLoop sends it
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        stopTracking();
        PostQuitMessage(0);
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
  std::lock_guard<std::mutex> lk(threadMu);
  if (controllerStarted) return;
  controllerStarted = true;
  controller.t = std::thread(runController);
}

bool stopNativeLoop(unsigned waitMs) {
  std::lock_guard<std::mutex> lk(threadMu);
  if (!controller.t.joinable()) return true;
  nativeReady.wait();
  stopping.store(true);
  // Behind everything already queued (shutdown's own hide among it), so
  // that is handled first, with the program still whole.
  if (hwnd_t h = ctrlHwnd.load()) PostMessageW(reinterpret_cast<HWND>(h), WM_CLOSE, 0, 0);
  bool ended;
  {
    std::unique_lock<std::mutex> el(endedMu);
    ended = endedCv.wait_for(el, std::chrono::milliseconds(waitMs), [] { return loopEnded; });
  }
  if (!ended) {
    // Stuck in a call into a hung window: it cannot be joined. The caller
    // must not tear the program down under it.
    logf("controller thread did not stop within %ums", waitMs);
    controller.t.detach();
    return false;
  }
  controller.t.join();
  return true;
}

void postNativeArg(unsigned msg, std::uintptr_t wParam) {
  nativeReady.wait();
  if (stopping.load()) return;
  hwnd_t h = ctrlHwnd.load();
  if (!h) return;
  PostMessageW(reinterpret_cast<HWND>(h), msg, wParam, 0);
}

void postNative(unsigned msg) { postNativeArg(msg, 0); }

}  // namespace dp
