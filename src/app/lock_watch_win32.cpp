#include <windows.h>

#include <exception>
#include <mutex>
#include <thread>

#include "app/lock_watch.h"
#include "base/log.h"
#include "win32/system_dll.h"

namespace dp {

namespace {

// From the platform's documentation of WTSRegisterSessionNotification and
// WM_WTSSESSION_CHANGE; wtsapi32 is no known DLL, so it comes from System32.
constexpr UINT kWmWtsSessionChange = 0x02B1;
constexpr WPARAM kWtsSessionLock = 0x7;
constexpr WPARAM kWtsSessionUnlock = 0x8;
constexpr DWORD kNotifyForThisSession = 0;
constexpr wchar_t kClassName[] = L"DuskPaneLockWatch";
using RegisterFn = BOOL(WINAPI*)(HWND, DWORD);
using UnregisterFn = BOOL(WINAPI*)(HWND);

struct Watch {
  std::mutex mu;
  std::function<void(bool)> onLock;  // guarded by mu
  std::thread thread;
  bool running = false;  // guarded by mu
  DWORD threadId = 0;    // guarded by mu
  bool ended = false;    // guarded by mu: the thread's loop is over
};

Watch& watch() {
  static Watch w;
  return w;
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kWmWtsSessionChange && (wp == kWtsSessionLock || wp == kWtsSessionUnlock)) {
    std::function<void(bool)> handler;
    {
      std::lock_guard<std::mutex> lk(watch().mu);
      handler = watch().onLock;
    }
    try {
      if (handler) handler(wp == kWtsSessionLock);
    } catch (const std::exception& e) {
      logf("panic in the lock notice: %s", e.what());
    } catch (...) {
      logf("panic in the lock notice: %s", "unknown fault");
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void run() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = wndProc;
  wc.hInstance = inst;
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
  if (!hwnd) {
    logf("lock notices unavailable (no window: %lu)", GetLastError());
    return;
  }
  auto reg = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(GetProcAddress(systemDll(L"wtsapi32.dll"), "WTSRegisterSessionNotification")));
  auto unreg = reinterpret_cast<UnregisterFn>(
      reinterpret_cast<void*>(GetProcAddress(systemDll(L"wtsapi32.dll"), "WTSUnRegisterSessionNotification")));
  const bool registered = reg && reg(hwnd, kNotifyForThisSession);
  if (!registered) logf("lock notices unavailable (%lu)", GetLastError());
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (registered && unreg) unreg(hwnd);
  DestroyWindow(hwnd);
}

}  // namespace

void startLockWatch(std::function<void(bool)> onLock) {
  Watch& w = watch();
  std::lock_guard<std::mutex> lk(w.mu);
  w.onLock = std::move(onLock);
  if (w.running) return;
  try {
    w.thread = std::thread([] {
      {
        // Known before the loop runs: a stop that comes first still ends it
        // (a thread message waits in the queue made by PeekMessage).
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        std::lock_guard<std::mutex> lk2(watch().mu);
        watch().threadId = GetCurrentThreadId();
      }
      run();
      std::lock_guard<std::mutex> lk2(watch().mu);
      watch().ended = true;
    });
    w.running = true;
  } catch (const std::exception& e) {
    logf("lock notices unavailable: %s", e.what());
  }
}

void stopLockWatch() {
  Watch& w = watch();
  std::thread t;
  {
    std::lock_guard<std::mutex> lk(w.mu);
    w.onLock = nullptr;
    if (!w.running) return;
    w.running = false;
    t = std::move(w.thread);
  }
  // The thread may not have said who it is yet: ask until it has.
  for (;;) {
    DWORD id = 0;
    bool ended = false;
    {
      std::lock_guard<std::mutex> lk(w.mu);
      id = w.threadId;
      ended = w.ended;
    }
    if (ended || (id && PostThreadMessageW(id, WM_QUIT, 0, 0))) break;
    Sleep(1);
  }
  t.join();
  std::lock_guard<std::mutex> lk(w.mu);
  w.threadId = 0;
  w.ended = false;
}

std::int64_t inputIdleMs() {
  LASTINPUTINFO li{};
  li.cbSize = sizeof li;
  if (!GetLastInputInfo(&li)) return -1;
  // Both tick counts wrap at 49.7 days; the difference in 32 bits does not.
  return static_cast<std::int64_t>(static_cast<DWORD>(GetTickCount() - li.dwTime));
}

}  // namespace dp
