/*
 * Keeps the chosen global shortcuts registered with Windows from a thread of its own. apply stores
 * the wanted combinations and the callback under mu_, starts run() once, and waits until its
 * message-only window exists. It then sends a sync message, so sync() runs on that thread and has
 * finished before apply returns. sync gives back changed combinations, leaves to the layout any
 * combination that types a character there, registers the rest, and publishes the taken, typed and
 * error text that taken() reads. Timers on the same window retry failed registrations and poll the
 * layout in use, WM_HOTKEY reaches the callback through fire(), and stop posts a stop message,
 * waits a bounded time, clears the shared state and joins or detaches the thread.
 */
#include <windows.h>

#include <chrono>
#include <exception>
#include <string>

#include "app/hotkeys.h"
#include "base/log.h"
#include "win32/winapi.h"

namespace dp {

namespace {

// Private messages in the WM_APP range, so no system message is taken for them.
constexpr UINT msgSyncHotkeys = WM_APP + 40;
constexpr UINT msgStopHotkeys = WM_APP + 41;
// The two timer ids tell WM_TIMER apart: the layout timer goes to layoutTick, any other timer to a
// full sync.
constexpr UINT_PTR kRetryTimerId = 1;
constexpr UINT_PTR kLayoutTimerId = 2;
constexpr DWORD kErrHotkeyTaken = 1409;  // ERROR_HOTKEY_ALREADY_REGISTERED
// ToUnicodeEx: leave the keyboard state of this thread as it was (Windows 10
// 1607 on; older systems ignore it, hence the second call after a dead key).
constexpr UINT kToUnicodeNoStateChange = 0x4;

// FormatMessageW allocates the buffer itself, so it is freed with LocalFree once the text is
// converted to UTF-8. Trailing newlines, spaces and periods are then cut off: "X.\r\n" for code N
// becomes "X (error N)", and no text at all becomes "error N".
std::string systemErrorText(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = utf8FromUtf16(reinterpret_cast<const char16_t*>(buf), n);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(err) : text + " (error " + std::to_string(err) + ")";
}

// The layout the user types with now: that of the program in front.
std::uintptr_t layoutInUse() {
  // A test hook, when set, answers instead of the system.
  if (auto hook = layoutInUseHook.load()) return hook();
  HWND front = GetForegroundWindow();
  // With no foreground window the thread id is 0, and GetKeyboardLayout(0) gives the layout of
  // this thread.
  const DWORD tid = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  return reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(tid));
}

// kModNoRepeat is always added, so a held combination sends one WM_HOTKEY. On failure the error is
// read straight away, before another call can overwrite it.
bool registerCombo(HWND h, const HotkeyCombo& c, DWORD& err) {
  if (auto hook = registerHotkeyHook.load()) {
    unsigned long e = 0;
    const bool ok = hook(reinterpret_cast<std::uintptr_t>(h), c.id, c.mods | kModNoRepeat, c.vk, &e);
    err = static_cast<DWORD>(e);
    return ok;
  }
  if (RegisterHotKey(h, c.id, c.mods | kModNoRepeat, c.vk)) return true;
  err = GetLastError();
  return false;
}

// The GlobalHotkeys pointer passed to CreateWindowExW is kept in GWLP_USERDATA from WM_NCCREATE
// on. Messages that come earlier, or after WM_NCDESTROY, see a null self, hence the checks.
LRESULT CALLBACK hotkeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<GlobalHotkeys*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No exception may leave a window procedure into Windows: it is logged and the message counts as
  // handled.
  try {
    switch (msg) {
      case WM_HOTKEY:
        if (self) self->fire(static_cast<int>(wParam));
        return 0;
      case WM_TIMER:
        if (self && wParam == kLayoutTimerId) {
          self->layoutTick();
          return 0;
        }
        if (self) self->sync();
        return 0;
      case msgSyncHotkeys:
        if (self) self->sync();
        return 0;
      case msgStopHotkeys:
        // Both ids are unregistered whatever registered_ says. DestroyWindow and then
        // PostQuitMessage make GetMessageW in run() return 0, which ends the thread.
        for (const auto& c : kHotkeyCombos) UnregisterHotKey(hwnd, c.id);
        KillTimer(hwnd, kRetryTimerId);
        KillTimer(hwnd, kLayoutTimerId);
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

// Builds a keyboard state in which only the combination's modifiers are down, and asks the layout
// what the key then gives.
ComboKeyFacts comboFactsWin32(std::uintptr_t layout, unsigned mods, unsigned vk) {
  HKL hkl = reinterpret_cast<HKL>(layout);
  BYTE keys[256] = {};
  // Left Ctrl and left Alt, as the user presses them; a layout with AltGr
  // reads the pair as AltGr.
  if (mods & kModControl) keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  if (mods & kModAlt) keys[VK_MENU] = keys[VK_LMENU] = 0x80;
  if (mods & kModShift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
  // The scan code is looked up in the same layout that ToUnicodeEx is asked about.
  const UINT scan = MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, hkl);
  wchar_t out[8] = {};
  const int n = ToUnicodeEx(vk, scan, keys, out, 8, kToUnicodeNoStateChange, hkl);
  if (n < 0) {
    // A dead key waits for the next key in this thread's state; a second
    // call gives it its spacing form and leaves the state clean.
    wchar_t spare[8] = {};
    ToUnicodeEx(vk, scan, keys, spare, 8, kToUnicodeNoStateChange, hkl);
  }
  char32_t first = out[0];
  // A surrogate pair is joined: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (n >= 2 && first >= 0xD800 && first <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
    first = 0x10000 + ((first - 0xD800) << 10) + (out[1] - 0xDC00);
  }
  return factsFromToUnicode(n, first);
}

// Built on first use; its destructor runs at exit and stops the thread.
GlobalHotkeys& globalHotkeys() {
  static GlobalHotkeys h;
  return h;
}

GlobalHotkeys::~GlobalHotkeys() { stop(); }

// On a later start the class is already registered; the result is not checked, and CreateWindowExW
// uses the existing class.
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
    // Published even when creation failed (h null), so apply never waits forever; it then skips
    // the sync.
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
    // Records which start ended, so stop waits for the generation it is stopping.
    exitedGen_ = gen;
  }
  ready_.notify_all();
}

void GlobalHotkeys::apply(bool startPause, bool dim, std::function<void(int)> onHotkey) {
  // The default strings must parse, as the optional is dereferenced unchecked.
  apply(startPause, dim, *parseKeyCombo(kDefaultStartPauseKeys), *parseKeyCombo(kDefaultDimKeys), std::move(onHotkey));
}

void GlobalHotkeys::apply(bool startPause, bool dim, const KeyCombo& startPauseKeys, const KeyCombo& dimKeys,
                          std::function<void(int)> onHotkey) {
  HWND h = nullptr;
  {
    // Stored before the thread starts, so its first sync already sees them.
    std::unique_lock<std::mutex> lk(mu_);
    wanted_[0] = startPause;
    wanted_[1] = dim;
    combos_[0] = HotkeyCombo{kHotkeyStartPause, win32Mods(startPauseKeys), startPauseKeys.vk};
    combos_[1] = HotkeyCombo{kHotkeyDim, win32Mods(dimKeys), dimKeys.vk};
    onHotkey_ = std::move(onHotkey);
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this, g = ++gen_] { run(g); });
    }
    // Also passes at once on later calls, since readyFlag_ stays true until stop.
    ready_.wait(lk, [this] { return readyFlag_; });
    h = reinterpret_cast<HWND>(hwnd_.load());
  }
  // Synchronous, so the state that follows already tells whether it took.
  if (h) SendMessageW(h, msgSyncHotkeys, 0, 0);
}

// The wanted state is copied under mu_ and the system calls run without it, so apply and taken
// never wait on them.
void GlobalHotkeys::sync() {
  HWND h = reinterpret_cast<HWND>(hwnd_.load());
  bool wanted[2];
  HotkeyCombo combos[2];
  {
    std::lock_guard<std::mutex> lk(mu_);
    wanted[0] = wanted_[0];
    wanted[1] = wanted_[1];
    combos[0] = combos_[0];
    combos[1] = combos_[1];
  }
  // A combination changed: the old one is given back first, so that it is
  // never left held while the new one cannot be had.
  for (int i = 0; i < 2; ++i) {
    const HotkeyCombo& was = registeredAs_[i];
    if (registered_[i] && (was.mods != combos[i].mods || was.vk != combos[i].vk)) {
      UnregisterHotKey(h, was.id);
      registered_[i] = false;
    }
  }
  // Kept so that layoutTick can tell when the layout in use changed.
  layout_ = layoutInUse();
  const ComboFactsFn factsHook = comboFactsHook.load();
  bool retry = false;
  for (int i = 0; i < 2; ++i) {
    const HotkeyCombo& c = combos[i];
    bool taken = false;
    std::string types, error;
    if (wanted[i]) {
      ComboKeyFacts facts;
      // Only Ctrl+Alt without Win is asked about. Otherwise the default facts (no character, not
      // dead) never count as typing.
      if (mayTypeWithLayout(c.mods)) {
        facts = factsHook ? factsHook(layout_, c.mods, c.vk) : comboFactsWin32(layout_, c.mods, c.vk);
      }
      // No retry timer is set for this case: the layout poll syncs again once the layout changes.
      if (typesCharacter(facts)) {
        // Taking it would swallow that character in every program.
        if (registered_[i]) UnregisterHotKey(h, c.id);
        registered_[i] = false;
        types = comboCharText(facts);
        if (types.empty()) types = "\u25CC";  // a dead key with no form of its own
      } else if (!registered_[i]) {
        DWORD err = 0;
        if (registerCombo(h, c, err)) {
          registered_[i] = true;
          registeredAs_[i] = c;
        } else {
          // Any failure arms the retry timer, a taken combination as well as any other error.
          retry = true;
          if (err == kErrHotkeyTaken) {
            taken = true;
          } else {
            error = systemErrorText(err);
          }
        }
      }
    } else {
      if (registered_[i]) UnregisterHotKey(h, c.id);
      registered_[i] = false;
    }
    bool changed;
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Compared with what was published, so each log line appears once per change and not on
      // every retry or poll.
      changed = taken != taken_[i].load() || types != types_[i] || error != errors_[i];
      types_[i] = types;
      errors_[i] = error;
      taken_[i].store(taken);
    }
    if (changed && taken) logf("hotkey %d not registered: held by another program", c.id);
    if (changed && !error.empty()) logf("hotkey %d not registered: %s", c.id, error.c_str());
    if (changed && !types.empty()) {
      logf("hotkey %d left to the keyboard layout %08llx, where it types a character", c.id,
           static_cast<unsigned long long>(layout_));
    }
  }
  if (retry) {
    // SetTimer with an existing id replaces that timer, so repeated syncs never stack timers.
    SetTimer(h, kRetryTimerId, kHotkeyRetryMs, nullptr);
  } else {
    KillTimer(h, kRetryTimerId);
  }
  // The layout is polled only while some shortcut is wanted.
  if (wanted[0] || wanted[1]) {
    SetTimer(h, kLayoutTimerId, kLayoutPollMs, nullptr);
  } else {
    KillTimer(h, kLayoutTimerId);
  }
}

void GlobalHotkeys::layoutTick() {
  if (layoutInUse() != layout_) sync();
}

void GlobalHotkeys::fire(int id) {
  // The callback is copied under mu_ and called outside it, so it may itself call apply or taken,
  // which take mu_.
  std::function<void(int)> f;
  {
    std::lock_guard<std::mutex> lk(mu_);
    f = onHotkey_;
  }
  if (f) f(id);
}

HotkeysTaken GlobalHotkeys::taken() const {
  std::lock_guard<std::mutex> lk(mu_);
  return HotkeysTaken{taken_[0].load(), taken_[1].load(), types_[0], types_[1], errors_[0], errors_[1]};
}

void GlobalHotkeys::stop() {
  std::unique_lock<std::mutex> lk(mu_);
  // Never started, or already stopped: nothing to do.
  if (!thread_.joinable()) return;
  // Posted, not sent, so stop never blocks on a thread that may be waiting on the caller.
  if (HWND h = reinterpret_cast<HWND>(hwnd_.load())) PostMessageW(h, msgStopHotkeys, 0, 0);
  // A WM_HOTKEY still queued ahead of the stop message then calls nothing.
  onHotkey_ = nullptr;
  const unsigned gen = gen_;
  // The wait releases mu_, which run() needs to record its exit, and it gives up after
  // kHotkeyStopWaitMs.
  const bool ended = ready_.wait_for(lk, std::chrono::milliseconds(kHotkeyStopWaitMs),
                                     [&] { return exitedGen_ == gen; });
  std::thread t = std::move(thread_);
  // Reset so that the next apply starts a fresh thread under a new generation.
  hwnd_.store(0);
  started_ = false;
  readyFlag_ = false;
  registered_[0] = registered_[1] = false;
  taken_[0].store(false);
  taken_[1].store(false);
  types_[0].clear();
  types_[1].clear();
  errors_[0].clear();
  errors_[1].clear();
  // The lock is released before the thread is joined or detached.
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
