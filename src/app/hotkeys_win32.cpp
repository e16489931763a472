#include <windows.h>

#include <chrono>
#include <exception>

#include "app/hotkeys.h"
#include "base/log.h"

namespace dp {

namespace {

constexpr UINT msgSyncHotkeys = WM_APP + 40;
constexpr UINT msgStopHotkeys = WM_APP + 41;
constexpr UINT_PTR kRetryTimerId = 1;
constexpr DWORD kErrHotkeyTaken = 1409;  // ERROR_HOTKEY_ALREADY_REGISTERED

LRESULT CALLBACK hotkeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<GlobalHotkeys*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  try {
    switch (msg) {
      case WM_HOTKEY:
        if (self) self->fire(static_cast<int>(wParam));
        return 0;
      case msgSyncHotkeys:
      case WM_TIMER:
        if (self) self->sync();
        return 0;
      case msgStopHotkeys:
        for (const auto& c : kHotkeyCombos) UnregisterHotKey(hwnd, c.id);
        KillTimer(hwnd, kRetryTimerId);
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
      case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    logf("panic in hotkeyProc: %s", e.what());
    return 0;
  } catch (...) {
    logf("panic in hotkeyProc: %s", "unknown fault");
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

GlobalHotkeys& globalHotkeys() {
  static GlobalHotkeys h;
  return h;
}

GlobalHotkeys::~GlobalHotkeys() { stop(); }

void GlobalHotkeys::run(unsigned gen) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = hotkeyProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"DuskPaneHotkeys";
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, L"DuskPaneHotkeys", L"DuskPane Hotkeys", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst,
                           this);
  {
    std::lock_guard<std::mutex> lk(mu_);
    hwnd_.store(reinterpret_cast<std::uintptr_t>(h));
    readyFlag_ = true;
  }
  ready_.notify_all();
  if (h) {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  } else {
    logf("hotkey window not created: %lu", static_cast<unsigned long>(GetLastError()));
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    exitedGen_ = gen;
  }
  ready_.notify_all();
}

void GlobalHotkeys::apply(bool startPause, bool dim, std::function<void(int)> onHotkey) {
  HWND h = nullptr;
  {
    std::unique_lock<std::mutex> lk(mu_);
    wanted_[0] = startPause;
    wanted_[1] = dim;
    onHotkey_ = std::move(onHotkey);
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this, g = ++gen_] { run(g); });
    }
    ready_.wait(lk, [this] { return readyFlag_; });
    h = reinterpret_cast<HWND>(hwnd_.load());
  }
  // Synchronous, so the state that follows already tells whether it took.
  if (h) SendMessageW(h, msgSyncHotkeys, 0, 0);
}

void GlobalHotkeys::sync() {
  HWND h = reinterpret_cast<HWND>(hwnd_.load());
  bool wanted[2];
  {
    std::lock_guard<std::mutex> lk(mu_);
    wanted[0] = wanted_[0];
    wanted[1] = wanted_[1];
  }
  bool retry = false;
  for (int i = 0; i < 2; ++i) {
    const HotkeyCombo& c = kHotkeyCombos[i];
    if (wanted[i] && !registered_[i]) {
      if (RegisterHotKey(h, c.id, c.mods | kModNoRepeat, c.vk)) {
        registered_[i] = true;
        taken_[i].store(false);
      } else {
        const DWORD err = GetLastError();
        taken_[i].store(true);
        retry = true;
        logf("hotkey %d not registered: %lu%s", c.id, static_cast<unsigned long>(err),
             err == kErrHotkeyTaken ? " (held by another program)" : "");
      }
    } else if (!wanted[i]) {
      if (registered_[i]) UnregisterHotKey(h, c.id);
      registered_[i] = false;
      taken_[i].store(false);
    }
  }
  if (retry) {
    SetTimer(h, kRetryTimerId, kHotkeyRetryMs, nullptr);
  } else {
    KillTimer(h, kRetryTimerId);
  }
}

void GlobalHotkeys::fire(int id) {
  std::function<void(int)> f;
  {
    std::lock_guard<std::mutex> lk(mu_);
    f = onHotkey_;
  }
  if (f) f(id);
}

HotkeysTaken GlobalHotkeys::taken() const { return HotkeysTaken{taken_[0].load(), taken_[1].load()}; }

void GlobalHotkeys::stop() {
  std::unique_lock<std::mutex> lk(mu_);
  if (!thread_.joinable()) return;
  if (HWND h = reinterpret_cast<HWND>(hwnd_.load())) PostMessageW(h, msgStopHotkeys, 0, 0);
  onHotkey_ = nullptr;
  const unsigned gen = gen_;
  const bool ended = ready_.wait_for(lk, std::chrono::milliseconds(kHotkeyStopWaitMs),
                                     [&] { return exitedGen_ == gen; });
  std::thread t = std::move(thread_);
  hwnd_.store(0);
  started_ = false;
  readyFlag_ = false;
  registered_[0] = registered_[1] = false;
  taken_[0].store(false);
  taken_[1].store(false);
  lk.unlock();
  if (ended) {
    t.join();
  } else {
    // An action still waits on the thread that is stopping us: the thread
    // ends by itself once it returns (its stop message is queued), and no
    // new action starts.
    logf("hotkey thread busy at stop; left to end by itself");
    t.detach();
  }
}

}  // namespace dp
