#include <windows.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "dimming/geom.h"
#include "win32/handles.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "base/log.h"

namespace dp {

std::atomic<bool> smokeOn{false};
std::atomic<bool> cardBuried{false};

namespace {

constexpr UINT kZOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;  // 19: z-order only

HWND H(hwnd_t h) { return reinterpret_cast<HWND>(h); }

// Owned by the controller thread, which creates the overlay; read elsewhere
// only by shutdown.
std::atomic<hwnd_t> smokeHwnd{0};
bool smokeClassRegistered = false;  // controller thread
Brush smokeBrush;                   // the class's background, for the life of the process
Window smokeOwner;                  // the overlay window, for the life of the process
WinEventHook winEventHook;          // controller thread

// The geometry last applied. Shutdown forgets it from its own thread when the
// controller does not answer, so it has a lock of its own, held only to read
// or write it (no call and no other lock under it).
std::mutex geomMu;
SmokeGeometry lastSmoke;  // guarded by geomMu

// Once shutdown has asked for the overlay to go, nothing shows it again, so a
// show or tick still queued on the controller cannot bring it back.
std::atomic<bool> smokeFinal{false};
// Shutdown's hides are numbered; the controller reports the last one it has
// done. A hide of anyone else (a Stop handled just before) never counts.
std::atomic<std::uint64_t> finalAsked{0}, finalDone{0};

// Signalled after each of shutdown's hides. It lives as long as the process:
// a controller that answers after shutdown gave up on it must never signal a
// closed (or, worse, reused) handle.
HANDLE finalHideEvent() {
  static HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return ev;
}

// Set while the controller is inside the overlay work: a location event that
// the system delivers during one of our own cross-thread calls must not
// start a second update in the middle of the first (the timer catches up).
thread_local bool inSmokeWork = false;

std::atomic<SmokeCalls*> smokeCalls{nullptr};

// Reading the virtual desktop's metrics costs Wine a trip to the display
// driver, more than all the window rectangles of a tick together. The bounds
// change only with the monitor layout, which the system announces to every
// top-level window (the overlay too, shown or not) with WM_DISPLAYCHANGE.
std::atomic<bool> desktopStale{true};
rect desktopBounds;  // controller thread

rect currentDesktop() {
  if (desktopStale.exchange(false)) desktopBounds = virtualDesktop();
  return desktopBounds;
}

// Each kept window's hole; false when a rectangle could not be read, which
// for a live window is rare and for a closed one is how we first notice.
bool readHoles(const std::vector<hwnd_t>& s, std::vector<rect>& holes) {
  bool all = true;
  holes.clear();
  holes.reserve(s.size() + 1);
  for (hwnd_t h : s) {
    rect r{};
    if (!GetWindowRect(H(h), reinterpret_cast<RECT*>(&r))) {
      all = false;
      r = rect{};
    }
    holes.push_back(holeFromWindow(r));
  }
  return all;
}

bool onController() {
  std::uint32_t id = nativeThreadId.load();
  return id != 0 && id == currentThreadID();
}

class Win32SmokeCalls final : public SmokeCalls {
 public:
  void move(hwnd_t smoke, const rect& b) override {
    MoveWindow(H(smoke), b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top, TRUE);
  }
  void region(hwnd_t, const rect& bounds, const std::vector<rect>& holes) override {
    setSmokeRegion(bounds, holes);
  }
  void show(hwnd_t smoke) override { ShowWindow(H(smoke), SW_SHOWNA); }
  void toTop(hwnd_t smoke) override { SetWindowPos(H(smoke), HWND_TOPMOST, 0, 0, 0, 0, kZOnly); }
  void hide(hwnd_t smoke) override {
    if (!smoke) return;
    // Off the owning thread ShowWindow would wait for that thread; at shutdown
    // it may be the one that is stuck.
    if (GetWindowThreadProcessId(H(smoke), nullptr) == GetCurrentThreadId())
      ShowWindow(H(smoke), SW_HIDE);
    else
      ShowWindowAsync(H(smoke), SW_HIDE);
  }
};

SmokeCalls& calls() {
  SmokeCalls* c = smokeCalls.load();
  return c ? *c : win32SmokeCalls();
}

std::string lastErrorText(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = utf8FromUtf16(reinterpret_cast<const char16_t*>(buf), n);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "error " + std::to_string(err);
  return text;
}

void forgetGeometry() {
  std::lock_guard<std::mutex> lk(geomMu);
  lastSmoke.holes.clear();
  lastSmoke.bounds = rect{};
}

struct WorkGuard {
  bool outer;
  WorkGuard() : outer(!inSmokeWork) { inSmokeWork = true; }
  ~WorkGuard() {
    if (outer) inSmokeWork = false;
  }
  WorkGuard(const WorkGuard&) = delete;
  WorkGuard& operator=(const WorkGuard&) = delete;
};

// The whole of turning dimming off, on whichever thread does it.
void hideSmokeHere() {
  lowerRaised({});
  smokeOn.store(false);
  // Banners come back with the dimming, before the window calls: hiding the
  // overlay may take its time (a window manager slow to withdraw it), and
  // banners must not stay muted meanwhile with nothing dimmed.
  hookSetBannersMuted(false);
  stopTracking();
  forgetGeometry();
  if (hwnd_t s = smokeHwnd.load()) calls().hide(s);
  hookFlushPrefs();
  logf("smoke off");
  hookEmitNow();
}

// Shutdown: the controller does the hiding, in turn with its own work, and we
// wait for that very hide; sent messages to this thread are handled while
// waiting, so a controller call into our windows cannot deadlock the two.
// Without an answer in time the hiding is done from here, and it cannot hang
// on the controller: no lock of ours is held across a window call, and the
// lowering hands its calls to the windows' threads.
void hideSmokeFinal() {
  smokeFinal.store(true);
  bool done = false;
  hwnd_t ctrl = ctrlHwnd.load();
  HANDLE ev = finalHideEvent();
  const std::uint64_t ticket = finalAsked.fetch_add(1) + 1;
  if (ctrl && ev && PostMessageW(H(ctrl), msgHideSmoke, static_cast<WPARAM>(ticket), 0)) {
    ULONGLONG deadline = GetTickCount64() + kFinalHideWaitMs;
    for (;;) {
      if (finalDone.load() >= ticket) {
        done = true;
        break;
      }
      ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      DWORD r = MsgWaitForMultipleObjectsEx(1, &ev, static_cast<DWORD>(deadline - now), QS_SENDMESSAGE, 0);
      if (r == WAIT_OBJECT_0 + 1) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      } else if (r != WAIT_OBJECT_0) {
        break;
      }
    }
  }
  if (done) return;
  logf("controller did not hide the overlay in time; hiding it from shutdown");
  closeRaising();
  hideSmokeHere();
}

}  // namespace

SmokeCalls& win32SmokeCalls() {
  static Win32SmokeCalls c;
  return c;
}

void setSmokeCalls(SmokeCalls* c) { smokeCalls.store(c); }

hwnd_t smokeWindow() { return smokeHwnd.load(); }

SmokeGeometry smokeGeometry() {
  std::lock_guard<std::mutex> lk(geomMu);
  return lastSmoke;
}

bool trackingHookInstalled() { return static_cast<bool>(winEventHook); }

LRESULT CALLBACK smokeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    if (msg == WM_DISPLAYCHANGE) desktopStale.store(true);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  } catch (const std::exception& e) {
    logf("panic smokeProc: %s", e.what());
  } catch (...) {
    logf("panic smokeProc: %s", "unknown fault");
  }
  return 0;
}

void ensureSmokeClass() {
  if (smokeClassRegistered) return;
  smokeClassRegistered = true;  // never retried, even when registration fails
  HINSTANCE inst = GetModuleHandleW(nullptr);
  smokeBrush.reset(CreateSolidBrush(RGB(0, 0, 0)));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW;
  wc.lpfnWndProc = smokeProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = smokeBrush.get();
  wc.lpszClassName = L"DuskPaneSmoke";
  RegisterClassExW(&wc);
  logf("registered smoke class");
}

void ensureSmokeWindow() {
  ensureSmokeClass();
  if (smokeHwnd.load() != 0) return;
  SetLastError(0);
  HWND h = CreateWindowExW(kSmokeExStyle, L"DuskPaneSmoke", L"DuskPane Smoke", kSmokeStyle, 0, 0, 8, 8, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  DWORD err = GetLastError();
  logf("smoke window hwnd=%llu err=%s", static_cast<unsigned long long>(reinterpret_cast<hwnd_t>(h)),
       lastErrorText(err).c_str());
  if (!h) return;
  smokeOwner.reset(h);
  smokeHwnd.store(reinterpret_cast<hwnd_t>(h));
  SetLayeredWindowAttributes(h, 0, smokeAlpha(), LWA_ALPHA);
}

void setSmokeRegion(const rect& bounds, const std::vector<rect>& holes) {
  Region region(CreateRectRgn(0, 0, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top));
  if (!region) return;
  for (const rect& s : regionHoles(bounds, holes)) {
    Region hole(CreateRectRgn(s.Left, s.Top, s.Right, s.Bottom));
    if (hole) CombineRgn(region.get(), region.get(), hole.get(), RGN_DIFF);
  }
  // On success the system owns the region; on failure our owner deletes it.
  if (SetWindowRgn(H(smokeHwnd.load()), region.get(), TRUE)) region.release();
}

void updateSmokeHole() {
  if (smokeFinal.load()) return;
  if (!hasTargets()) return;
  WorkGuard guard;
  // Every rectangle read means every kept window is alive: the pruning (an
  // IsWindow call per window) is needed only when one could not be read.
  std::vector<rect> holes;
  std::vector<hwnd_t> s = targetsSnapshot();
  if (!readHoles(s, holes)) {
    if (!pruneDeadTargets()) {
      hideSmoke();
      return;
    }
    s = targetsSnapshot();
    readHoles(s, holes);
  }
  rect bounds = currentDesktop();
  if (hwnd_t card = mainAppHwnd()) {
    rect r{};
    GetWindowRect(H(card), reinterpret_cast<RECT*>(&r));
    holes.push_back(r);
  }
  {
    std::lock_guard<std::mutex> lk(geomMu);
    if (bounds == lastSmoke.bounds && rectsEqual(holes, lastSmoke.holes)) return;
    lastSmoke.bounds = bounds;
    lastSmoke.holes = holes;
  }
  hwnd_t smoke = smokeHwnd.load();
  SmokeCalls& c = calls();
  c.move(smoke, bounds);
  c.region(smoke, bounds, holes);
  c.show(smoke);
  c.toTop(smoke);
}

void showSmoke() {
  if (smokeFinal.load()) return;
  WorkGuard guard;
  std::vector<hwnd_t> s;
  if (pruneDeadTargets()) s = targetsSnapshot();  // only this thread writes the list
  if (s.empty()) {
    // A new choice with no live window in it ends a dimming that was on:
    // the old holes belong to windows no longer kept.
    if (smokeOn.load()) {
      hideSmokeHere();
    } else {
      hookEmitNow();
    }
    return;
  }
  ensureSmokeWindow();
  desktopStale.store(true);  // a showing always starts from fresh bounds
  lowerRaised(s);
  raiseTargets(s);
  {
    std::lock_guard<std::mutex> lk(geomMu);
    lastSmoke.holes.clear();
  }
  updateSmokeHole();
  // A kept window may close while it is raised: the update then found none
  // left and hid (state pushed, "smoke off" logged). Nothing is left to show.
  if (!hasTargets()) return;
  s = targetsSnapshot();
  SetForegroundWindow(H(s.back()));
  keepCardVisible();
  // Shutdown gave up waiting while this showing was stuck: it stays hidden.
  if (smokeFinal.load()) return;
  smokeOn.store(true);
  startTracking();
  hookSetBannersMuted(hookMuteToastsNow());
  logf("smoke on, %d target(s)", static_cast<int>(s.size()));
  hookEmitNow();
}

void hideSmokeAnswering(std::uintptr_t ticket) {
  hideSmoke();
  if (ticket == 0) return;
  // Tickets arrive in order; the newest done is what the waiter compares.
  std::uint64_t t = ticket, seen = finalDone.load();
  while (seen < t && !finalDone.compare_exchange_weak(seen, t)) {
  }
  SetEvent(finalHideEvent());
}

void destroySmokeWindow() {
  if (!onController()) return;
  stopTracking();
  smokeOn.store(false);
  smokeHwnd.store(0);
  smokeOwner.reset();
}

void hideSmoke() {
  // With the controller running, only it touches the overlay; another thread
  // calling here is shutdown, which hands the work over and waits.
  if (nativeThreadId.load() == 0 || onController()) {
    WorkGuard guard;
    hideSmokeHere();
  } else {
    hideSmokeFinal();
  }
}

void startTracking() {
  if (!onController() || ctrlHwnd.load() == 0) return;
  SetTimer(H(ctrlHwnd.load()), kTrackTimerId, kTrackPeriodMs, nullptr);
  if (winEventHook) return;
  winEventHook.reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, winEventProc,
                                     0, 0, WINEVENT_OUTOFCONTEXT));
  if (!winEventHook) logf("winevent hook install failed; falling back to the %dms timer", kTrackPeriodMs);
}

void stopTracking() {
  if (!onController() || ctrlHwnd.load() == 0) return;
  KillTimer(H(ctrlHwnd.load()), kTrackTimerId);
  winEventHook.reset();
}

void CALLBACK winEventProc(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG, DWORD, DWORD) {
  try {
    if (event != EVENT_OBJECT_LOCATIONCHANGE || idObject != OBJID_WINDOW || hwnd == nullptr ||
        !smokeOn.load(std::memory_order_relaxed))
      return;
    if (inSmokeWork) return;
    hwnd_t h = reinterpret_cast<hwnd_t>(hwnd);
    if (h == mainHwndCache.load(std::memory_order_relaxed) || isTargetHwnd(h)) updateSmokeHole();
  } catch (const std::exception& e) {
    logf("panic winEventProc: %s", e.what());
  } catch (...) {
    logf("panic winEventProc: %s", "unknown fault");
  }
}

}  // namespace dp
