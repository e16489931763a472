/*
 * Runs a native popup window whose sizes are kept in 96-DPI units and scaled by the window's
 * current DPI, and lets any thread change it by handing the change to the window's own thread.
 * create registers the class and builds the window on the calling thread. proc binds the HWND to
 * the object at WM_NCCREATE and unbinds it at WM_NCDESTROY, while handle reacts to size limits,
 * DPI changes, moves and queued work. The public setters wrap their change in onUiThread, which
 * runs it at once on the window's thread, or else queues it as a Task, posts kMsgRunTasks and
 * waits up to kTaskWait; runTasks drains that queue and stopTasks releases any callers still
 * waiting.
 */
#include "webview/pipe/card_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "win32/placement.h"
#include "win32/system_dll.h"
#include "win32/winapi.h"
#include "base/log.h"

namespace dp::pipe {

namespace {

constexpr wchar_t kClassName[] = L"DuskPanePipeCard";
constexpr int kBaseDpi = 96;
constexpr DWORD kStyle = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kResizableStyle = kStyle | WS_THICKFRAME;
constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr UINT kQuietMove = SWP_NOZORDER | SWP_NOACTIVATE;
// Private message posted by onUiThread; its handler drains tasks_ on the window's thread.
constexpr UINT kMsgRunTasks = WM_APP + 0x40;
// A change waits at most this long for the window's thread (a busy or closing loop).
constexpr auto kTaskWait = std::chrono::seconds(5);
// One drag step never carries the card further than any desktop is wide.
constexpr double kMaxStep = 100000;

// MulDiv rounds dip*dpi/96 to the nearest integer; for example 300 DIP at 144 DPI gives 450
// pixels.
int scale(int dip, int dpi) { return MulDiv(dip, dpi, kBaseDpi); }

std::wstring wide(const std::string& s) {
  Utf16 w = utf16ptr(s);
  return std::wstring(w.text.begin(), w.text.end());
}

}  // namespace

// One queued change and its completion flag, held by shared_ptr so the waiting caller and runTasks
// can each drop their reference in either order.
struct CardWindow::Task {
  std::function<void(HWND)> change;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // done is set under the lock before notifying, so a waiter checking its predicate cannot miss
  // the wake-up.
  void finish() {
    {
      std::lock_guard<std::mutex> lk(mu);
      done = true;
    }
    cv.notify_all();
  }
};

// On the window's own thread the change runs at once, because waiting for a posted message there
// would block the very loop that must handle it.
void CardWindow::onUiThread(std::function<void(HWND)> change) {
  HWND hw = hwnd();
  // With no window yet, or after WM_NCDESTROY, the change is dropped.
  if (!hw) return;
  if (GetWindowThreadProcessId(hw, nullptr) == GetCurrentThreadId()) {
    change(hw);
    return;
  }
  auto task = std::make_shared<Task>();
  task->change = std::move(change);
  {
    std::lock_guard<std::mutex> lk(tasksMu_);
    // After stopTasks no loop drains the queue, so the change is dropped instead of waiting out
    // kTaskWait.
    if (tasksStopped_) return;
    tasks_.push_back(task);
  }
  // If posting fails, the caller returns without waiting and the task stays in tasks_.
  if (!PostMessageW(hw, kMsgRunTasks, 0, 0)) return;
  std::unique_lock<std::mutex> lk(task->mu);
  // Returns when the change has run or after kTaskWait, whichever comes first; after a timeout the
  // task may still run later, which the shared ownership allows.
  task->cv.wait_for(lk, kTaskWait, [&] { return task->done; });
}

// The queue is swapped out under the lock, so tasksMu_ is not held while changes run and other
// threads can keep queueing.
void CardWindow::runTasks() noexcept {
  std::vector<std::shared_ptr<Task>> batch;
  {
    std::lock_guard<std::mutex> lk(tasksMu_);
    batch.swap(tasks_);
  }
  for (auto& t : batch) {
    try {
      // If the window is gone the change is skipped, but the task is still finished so its caller
      // stops waiting.
      if (HWND hw = hwnd()) t->change(hw);
    } catch (const std::exception& e) {
      logf("panic in card window task: %s", e.what());
    } catch (...) {
      logf("panic in card window task: unknown fault");
    }
    t->finish();
  }
}

// Marks the queue stopped and wakes every caller still waiting; their changes never run.
void CardWindow::stopTasks() {
  std::vector<std::shared_ptr<Task>> left;
  {
    std::lock_guard<std::mutex> lk(tasksMu_);
    tasksStopped_ = true;
    left.swap(tasks_);
  }
  for (auto& t : left) t->finish();
}

std::string CardWindow::create(const WindowOptions& opts, std::function<void()> onPlace) {
  onPlace_ = std::move(onPlace);
  minW_ = opts.minWidth;
  minH_ = opts.minHeight;
  // Each maximum is raised to at least its minimum; for example minWidth 300 with maxWidth 0 gives
  // maxW_ 300, fixing the width at 300.
  maxW_ = std::max(opts.maxWidth, opts.minWidth);
  maxH_ = std::max(opts.maxHeight, opts.minHeight);
  background_.reset(CreateSolidBrush(RGB(opts.bgR, opts.bgG, opts.bgB)));

  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &CardWindow::proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background_.get();
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kClassName;
  // Another window in the same process finds the class already registered, which is accepted.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return "cannot register the card window class (error " + std::to_string(GetLastError()) + ")";
  }
  DWORD exStyle = opts.alwaysOnTop ? WS_EX_TOPMOST : 0;
  // this goes in as the create parameter so proc can bind the object at WM_NCCREATE; the size here
  // is still in DIP until rescaled below.
  HWND h = CreateWindowExW(exStyle, kClassName, wide(opts.title).c_str(), opts.resizable ? kResizableStyle : kStyle,
                           0, 0, opts.width, opts.height, nullptr, nullptr, inst, this);
  if (!h) return "cannot create the card window (error " + std::to_string(GetLastError()) + ")";

  BOOL dark = opts.darkTheme ? TRUE : FALSE;
  dp::dwmSetWindowAttribute(h, kDarkModeAttribute, &dark, sizeof dark);
  // Created at 96 DPI size; now that the window has a monitor, scale and centre.
  int w = std::clamp(opts.width, minW_, maxW_), hgt = std::clamp(opts.height, minH_, maxH_);
  // dpi() now reads the new window's DPI; for example a width of 400 at 120 DPI becomes 500
  // pixels.
  SetWindowPos(h, nullptr, 0, 0, scale(w, dpi()), scale(hgt, dpi()), SWP_NOMOVE | kQuietMove);
  centreNow(h);
  // With startHidden the window stays invisible until show().
  if (!opts.startHidden) {
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
  }
  return "";
}

LRESULT CALLBACK CardWindow::proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message that carries the create parameter; messages that come before
  // it find no object and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    // hwnd_ is set inside CreateWindowExW, so dpi() and handle() see the window before create
    // returns.
    static_cast<CardWindow*>(cs->lpCreateParams)->hwnd_.store(h);
  }
  auto* self = reinterpret_cast<CardWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!self) return DefWindowProcW(h, msg, wp, lp);
  LRESULT r = self->handle(h, msg, wp, lp);
  // Cleared after handle runs, so the object is no longer reached through the window and hwnd()
  // reports no window.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    self->hwnd_.store(nullptr);
  }
  return r;
}

// Exceptions are caught and logged so none crosses the system's call into proc; any message that
// does not return early falls through to DefWindowProcW.
LRESULT CardWindow::handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    switch (msg) {
      // Limits the user's resizing to the DIP bounds scaled by the current DPI.
      case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        int d = dpi();
        mm->ptMinTrackSize = {scale(minW_, d), scale(minH_, d)};
        mm->ptMaxTrackSize = {scale(maxW_, d), scale(maxH_, d)};
        return 0;
      }
      case WM_DPICHANGED: {
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        // Takes the system's suggested rectangle for the new DPI, so the card keeps its DIP size
        // when it moves across monitors.
        SetWindowPos(h, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, kQuietMove);
        return 0;
      }
      case WM_WINDOWPOSCHANGED:
        if (onPlace_) onPlace_();
        break;  // DefWindowProc still sends WM_SIZE and WM_MOVE
      case kMsgRunTasks:
        runTasks();
        return 0;
      case WM_DESTROY:
        // Runs anything still queued so waiting callers are released before PostQuitMessage ends
        // the loop.
        runTasks();
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  } catch (const std::exception& e) {
    logf("panic in card window: %s", e.what());
  } catch (...) {
    logf("panic in card window: unknown fault");
  }
  return DefWindowProcW(h, msg, wp, lp);
}

int CardWindow::dpi() const {
  HWND h = hwnd();
  UINT d = h ? GetDpiForWindow(h) : 0;
  // Falls back to 96 when there is no window or GetDpiForWindow returns 0.
  return d ? static_cast<int>(d) : kBaseDpi;
}

WindowPlace CardWindow::place() const {
  WindowPlace p;
  HWND h = hwnd();
  // With no window the WindowPlace stays default; otherwise it holds the screen rectangle in
  // physical pixels.
  if (!h) return p;
  RECT r{};
  GetWindowRect(h, &r);
  p.hwnd = reinterpret_cast<std::uintptr_t>(h);
  p.x = r.left;
  p.y = r.top;
  p.w = r.right - r.left;
  p.h = r.bottom - r.top;
  p.visible = IsWindowVisible(h) != FALSE;
  p.iconic = IsIconic(h) != FALSE;
  return p;
}

// While minimised the window rectangle is the icon's: sizes, places and
// moves are those of the card as it comes back (win32/placement.h).
void CardWindow::sizeDip(int& w, int& h) const {
  w = h = 0;
  rect r;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hwnd()), r)) return;
  int d = dpi();
  // Converts back to DIP: 500 pixels at 120 DPI gives 400.
  w = MulDiv(r.Right - r.Left, kBaseDpi, d);
  h = MulDiv(r.Bottom - r.Top, kBaseDpi, d);
}

void CardWindow::setSizeDip(int w, int h) {
  // Clamped before queueing, so a request out of range lands on the nearest bound.
  w = std::clamp(w, minW_, maxW_);
  h = std::clamp(h, minH_, maxH_);
  onUiThread([this, w, h](HWND hw) {
    int d = dpi();
    rect r;
    if (!restoredRect(reinterpret_cast<hwnd_t>(hw), r)) return;
    // Keeps the top-left corner and replaces only the width and height.
    placeWindow(reinterpret_cast<hwnd_t>(hw), rect{r.Left, r.Top, r.Left + scale(w, d), r.Top + scale(h, d)});
  });
}

void CardWindow::position(int& x, int& y) const {
  x = y = 0;
  rect r;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hwnd()), r)) return;
  x = r.Left;
  y = r.Top;
}

bool CardWindow::minimised() const {
  HWND hw = hwnd();
  return hw && IsIconic(hw);
}

void CardWindow::unminimise() {
  onUiThread([](HWND hw) {
    // Only an iconic window is restored; otherwise nothing changes.
    if (IsIconic(hw)) ShowWindow(hw, SW_RESTORE);
  });
}

void CardWindow::show() {
  onUiThread([](HWND hw) {
    ShowWindow(hw, SW_SHOW);
    SetForegroundWindow(hw);
  });
}

void CardWindow::hide() {
  onUiThread([](HWND hw) { ShowWindow(hw, SW_HIDE); });
}

void CardWindow::centre() {
  onUiThread([](HWND hw) { centreNow(hw); });
}

// Centres the restored rectangle in the work area of the nearest monitor; for example a work area
// from 0 to 1920 with width 500 gives x = (1920-500)/2 = 710.
void CardWindow::centreNow(HWND hw) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // If the monitor info cannot be read, the window stays where it is.
  if (!GetMonitorInfoW(MonitorFromWindow(hw, MONITOR_DEFAULTTONEAREST), &mi)) return;
  rect r;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hw), r)) return;
  const RECT& wa = mi.rcWork;
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  int x = wa.left + ((wa.right - wa.left) - w) / 2;
  int y = wa.top + ((wa.bottom - wa.top) - h) / 2;
  placeWindow(reinterpret_cast<hwnd_t>(hw), rect{x, y, x + w, y + h});
}

void CardWindow::setGhost(bool on) {
  onUiThread([on](HWND hw) {
    if (!on) {
      SetWindowRgn(hw, nullptr, TRUE);
      return;
    }
    Region empty(CreateRectRgn(0, 0, 0, 0));
    if (empty && SetWindowRgn(hw, empty.get(), TRUE)) empty.release();  // the window owns it now
  });
}

void CardWindow::close() {
  HWND hw = hwnd();
  // Posted rather than sent, so the caller never waits on the window's thread and WM_CLOSE is
  // handled there.
  if (hw) PostMessageW(hw, WM_CLOSE, 0, 0);
}

void CardWindow::moveBy(double dx, double dy) {
  // NaN or infinite steps are ignored; finite ones are clamped to plus or minus kMaxStep before
  // scaling.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  dx = std::clamp(dx, -kMaxStep, kMaxStep);
  dy = std::clamp(dy, -kMaxStep, kMaxStep);
  onUiThread([this, dx, dy](HWND hw) { moveNow(hw, dx, dy); });
}

void CardWindow::moveNow(HWND hw, double dx, double dy) {
  int d = dpi();
  RECT r{};
  GetWindowRect(hw, &r);
  // CSS pixels become physical pixels: dx 10 at 144 DPI moves 15 pixels, rounded to the nearest.
  int x = r.left + static_cast<int>(std::lround(dx * d / kBaseDpi));
  int y = r.top + static_cast<int>(std::lround(dy * d / kBaseDpi));
  SetWindowPos(hw, nullptr, x, y, 0, 0, SWP_NOSIZE | kQuietMove);
}

}  // namespace dp::pipe
