/*
 * Hosts the card's page in a WebView2 control inside a Win32 window and runs that window's message
 * loop until it quits. run() prepares the process first: app ID, DPI awareness, COM, the
 * single-instance claim, the runtime lookup and the data folder. It then creates the window and
 * starts an asynchronous chain: environment, controller, configure, script registration, navigate.
 * Each link carries the generation number gen_, so callbacks from a discarded browser are ignored.
 * Page calls run on detached threads, and their replies come back through UiQueue, which posts a
 * private message so that sendToPage runs on the UI thread. Process failures reload the page,
 * restart the browser or paint an error, within rate limits. Shutdown closes the worker gate,
 * waits a grace period and calls onShutdown at most once.
 */
#include "webview/webview2/host.h"

#include <shellapi.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/assets.h"
#include "base/log.h"
#include "webview/webview2/loader.h"
#include "webview/page_messages.h"
#include "webview/run_call.h"
#include "webview/webview2/runtime_js.h"
#include "webview/webview2/runtime_version.h"
#include "webview/webview2/selftest_js.h"
#include "webview/webview2/single_instance.h"
#include "webview/webview2/text.h"
#include "win32/detached.h"
#include "win32/placement.h"
#include "win32/system_dll.h"

namespace dp::wv2 {
namespace {

// Private message that makes the window drain UiQueue; it lies in the WM_APP range, which the
// system leaves to applications.
constexpr UINT kMsgRunQueued = WM_APP + 0x40;
// Sizes in the options are device-independent pixels at this DPI (96); scale() turns them into
// physical pixels for the window's current DPI.
constexpr int kBaseDpi = USER_DEFAULT_SCREEN_DPI;
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
// Resource ID of the one icon loaded for both the large and the small class icon.
constexpr WORD kAppIconId = 1;
// Bound calls still running at quit get this long; Windows allows a few
// seconds for the whole shutdown at log-off.
constexpr auto kWorkerGrace = std::chrono::milliseconds(2000);
// ID of the self-test watchdog timer; when it fires, WM_TIMER records a failure and quits.
constexpr UINT_PTR kSelfTestTimer = 1;
// In milliseconds: the page has 60 s to report before the self-test counts as failed.
constexpr UINT kSelfTestLimitMs = 60000;
// How long a new runtime version waits for the old version's browser to go.
constexpr DWORD kBrowserExitWaitMs = 10000;
// A frameless popup with no caption; WS_SYSMENU and WS_MINIMIZEBOX still keep the system menu and
// minimising.
constexpr DWORD kCardStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
// Neither style has a sizing border: createWindow adds WS_THICKFRAME and WS_MAXIMIZEBOX only for
// resizable cards.
constexpr DWORD kFramedStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

using EnvironmentDone =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerDone =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using FocusChanged = Handler<ICoreWebView2FocusChangedEventHandler, IID_ICoreWebView2FocusChangedEventHandler,
                             ICoreWebView2Controller*, IUnknown*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// Eight uppercase hex digits with a 0x prefix, so E_POINTER prints as 0x80004003; the 16-byte
// buffer holds those 10 characters and the terminator.
std::string hex(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
  return b;
}

// Only exact matches count. argv[0], the program path, is skipped. A command line that cannot be
// parsed counts as having no switch.
bool hasSelfTestSwitch() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return false;
  bool found = false;
  for (int i = 1; i < argc; ++i)
    if (wcscmp(argv[i], L"--self-test") == 0) found = true;
  // The array from CommandLineToArgvW is a single LocalAlloc block and is freed whether or not the
  // switch was found.
  LocalFree(argv);
  return found;
}

// One line on standard output. A GUI program started from a console has no
// handle of its own: it borrows the parent's console then.
void printLine(const std::string& line) {
  // The newline is appended here so that each line goes out in a single WriteFile.
  std::string text = line + "\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  bool borrowed = false;
  // Only when the process has no usable standard output. If AttachConsole fails (no parent
  // console, or one already attached), the line is dropped silently at the next check.
  if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    borrowed = out != INVALID_HANDLE_VALUE;
  }
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  // Only the console handle opened here is closed; an inherited standard handle belongs to the
  // process.
  if (borrowed) CloseHandle(out);
}

// MulDiv rounds to the nearest integer: 300 DIPs at 144 DPI give 450 px, and 5 DIPs at 120 DPI
// give 6.25, so 6.
int scale(int dips, int dpi) { return MulDiv(dips, dpi, kBaseDpi); }

// A card larger than the work area could never be moved back into view.
RECT centredIn(const RECT& work, int w, int h) {
  // Centred: a 1920 px wide work area starting at 0 and a 400 px card give x = 760.
  int x = work.left + ((work.right - work.left) - w) / 2;
  int y = work.top + ((work.bottom - work.top) - h) / 2;
  // A card larger than the work area gets a negative centred origin. Clamping pins the top-left
  // corner inside the work area instead, and the far edges overflow.
  x = std::max<int>(x, work.left);
  y = std::max<int>(y, work.top);
  return RECT{x, y, x + w, y + h};
}

// Holds a single-threaded COM apartment on the UI thread for as long as run() lasts. S_FALSE
// counts as success and is balanced too; a failed call such as RPC_E_CHANGED_MODE leaves nothing
// to undo.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

}  // namespace

// --- UiQueue -----------------------------------------------------------------

void UiQueue::attach(HWND hwnd, UINT msg) {
  // post() refuses work until a window is attached, because it checks hwnd_.
  std::lock_guard lk(mu_);
  hwnd_ = hwnd;
  msg_ = msg;
}

void UiQueue::detach() {
  // After this, post() returns false, so no task can reach a destroyed window. Pending tasks move
  // into a local queue and are destroyed after the lock is released, so their captures are freed
  // outside mu_.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(mu_);
    hwnd_ = nullptr;
    dropped.swap(work_);
  }
}

// Only a push onto an empty queue posts a message, because drain takes the whole queue. Three
// posts before the window drains therefore cost one message, and the three tasks run in order.
bool UiQueue::post(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  if (!hwnd_) return false;
  bool wake = work_.empty();
  work_.push_back(std::move(fn));
  if (wake) PostMessageW(hwnd_, msg_, 0, 0);
  return true;
}

// The queue is swapped out under the lock and the tasks run outside it. A task may therefore post
// again; its post sees an empty queue and sends a fresh message.
void UiQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(mu_);
    batch.swap(work_);
  }
  // A throwing task is logged on its own, so the rest of the batch still runs.
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      logf("panic in window task: %s", e.what());
    } catch (...) {
      logf("panic in window task: unknown fault");
    }
  }
}

// Gate for background threads. Each true return must be matched by exactly one workerDone,
// including when the thread then fails to start. Once closeWorkers has run, every call returns
// false.
bool UiQueue::workerStarted() {
  std::lock_guard lk(mu_);
  if (closed_) return false;
  ++workers_;
  return true;
}

// The count drops under the lock and waiters are woken outside it. waitWorkers rechecks workers_
// under the lock, so no wake-up is lost.
void UiQueue::workerDone() {
  {
    std::lock_guard lk(mu_);
    --workers_;
  }
  idle_.notify_all();
}

// Nothing reopens the gate: from here on, every workerStarted call is refused.
void UiQueue::closeWorkers() {
  std::lock_guard lk(mu_);
  closed_ = true;
}

// Returns true once no worker runs, at once if none did, or false when the limit passes with
// workers still counted. The predicate form also absorbs spurious wake-ups.
bool UiQueue::waitWorkers(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  return idle_.wait_for(lk, limit, [this] { return workers_ == 0; });
}

int UiQueue::workersRunning() {
  std::lock_guard lk(mu_);
  return workers_;
}

// --- the shell ---------------------------------------------------------------

WebView2Shell::WebView2Shell() = default;

// A joinable std::thread that is destroyed would call std::terminate. finishShutdown normally
// joins it first, and this join covers any path that skipped that.
WebView2Shell::~WebView2Shell() {
  if (startupThread_.joinable()) startupThread_.join();
}

std::string WebView2Shell::run(const WindowOptions& opts) {
  // Before any window: else WebView2 gives the card an ID of its own making,
  // and the taskbar groups and pins it apart from the program.
  SetCurrentProcessExplicitAppUserModelID(kAppUserModelId);
  // From here on, only opts_ is read and adjusted (createWindow clamps its width and height); opts
  // stays as passed in.
  opts_ = opts;
  selfTest_ = hasSelfTestSwitch();
  if (selfTest_) {
    // A proof run must not hand over to (or take over from) a card in use.
    opts_.singleInstanceId.clear();
  }
  // Kept in a shared_ptr so that each call's thread holds its own reference to the dispatcher
  // (startCall copies dispatch_).
  dispatch_ = std::make_shared<std::function<CallResult(const std::string&, const std::string&)>>(opts.dispatch);
  // The manifest asks for this already; a host without it still gets
  // physical pixels everywhere.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // COM stays initialised until run returns. That covers the message loop, every WebView2 callback
  // on it, and the env_.reset below.
  ComApartment com;

  // Outside the self-test, the error passes through unchanged. In the self-test, a clean run still
  // fails unless the page's report passed. For example, an empty err with no report becomes "the
  // page never reported". Success prints one line and returns empty.
  auto outcome = [this](std::string err) {
    if (!selfTest_) return err;
    if (err.empty() && !selfTestPassed_) err = selfTestFailure_.empty() ? "the page never reported" : selfTestFailure_;
    if (err.empty()) {
      printLine("self-test ok: runtime " + rt_.version + ", page loaded, GetState answered, state event received, "
                "keyboard focus in the web view, clean shutdown");
      return std::string();
    }
    err = "self-test failed: " + err;
    printLine(err);
    return err;
  };

  // Lives until run returns, so the claim and its listener last for the whole session.
  SingleInstance instance;
  if (!opts_.singleInstanceId.empty()) {
    // First carries on. Running hands the launch to the card already open and returns empty, which
    // is no error. RunningElevated logs why it cannot reach that card and also returns empty.
    switch (instance.acquire(opts_.singleInstanceId)) {
      case SingleInstance::Claim::First:
        break;
      case SingleInstance::Claim::Running:
        instance.handOver();
        return "";
      case SingleInstance::Claim::RunningElevated:
        logf("single instance: DuskPane already runs as administrator in this session; this launch, without "
             "administrator rights, cannot reach it and ends (close that card, or start this one as administrator)");
        return "";
    }
  }

  std::string why;
  // Fills rt_ with the runtime found; why explains any other verdict.
  RuntimeLookup found = findRuntime(rt_, why);
  if (found != RuntimeLookup::Found) {
    logf("webview2: %s", why.c_str());
    // A bad override is only logged. The other failures offer the download page, except in the
    // self-test, which must not block on a dialog.
    if (found != RuntimeLookup::BadOverride && !selfTest_) {
      std::wstring text =
          found == RuntimeLookup::TooOld
              ? L"DuskPane needs a newer Microsoft Edge WebView2 Runtime: version " + wide(kMinRuntimeVersionText) +
                    L" or newer. The one on this computer is older.\n\nOpen its download page now?"
              : L"DuskPane needs the Microsoft Edge WebView2 Runtime, version " + wide(kMinRuntimeVersionText) +
                    L" or newer, which is not installed on this computer.\n\nOpen its download page now?";
      if (MessageBoxW(nullptr, text.c_str(), wide(opts_.title).c_str(),
                      MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST) == IDYES) {
        ShellExecuteW(nullptr, L"open", kRuntimeDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
      }
    }
    // Missing gets a message naming the minimum version; every other verdict returns why as it is.
    if (found == RuntimeLookup::Missing)
      return outcome(std::string("the WebView2 runtime ") + kMinRuntimeVersionText + " or newer is not installed (" +
                     why + ")");
    return outcome(why);
  }
  // A runtime found only by folder may have no version string yet; onEnvironment fills it in
  // later.
  logf("webview2: runtime %s", rt_.version.empty() ? utf8(rt_.versionFolder).c_str() : rt_.version.c_str());
  // Fills dataFolder_, which every environment created later reuses.
  if (!chooseUserDataFolder(dataFolder_, why)) return outcome(why);

  // The window comes before the environment: the controller needs its HWND, and createWindow
  // attaches ui_ to it.
  if (!createWindow(why)) return outcome(why);
  if (!opts_.singleInstanceId.empty()) {
    instance.listen([this](std::vector<std::string> args, std::string cwd) {
      if (!opts_.onSecondInstance) return;
      // The callback may call back into the shell; never on the UI thread.
      auto ui = ui_;
      auto cb = opts_.onSecondInstance;
      // Once shutdown has closed the gate, a late second launch is dropped.
      if (!ui->workerStarted()) return;
      const bool started = startDetached([ui, cb, args = std::move(args), cwd = std::move(cwd)] {
        try {
          cb(args, cwd);
        } catch (const std::exception& e) {
          logf("panic in second instance: %s", e.what());
        } catch (...) {
          logf("panic in second instance: unknown fault");
        }
        // Counted until the callback and its handlers end, so finishShutdown's wait covers it.
        ui->workerDone();
      });
      // No thread ran, so the count taken above is given back here.
      if (!started) ui->workerDone();
    });
  }

  if (!startEnvironment(why)) {
    // The window is destroyed synchronously; its WM_DESTROY closes the web view, detaches the
    // queue and posts WM_QUIT.
    if (HWND h = hwnd_.load()) DestroyWindow(h);
    // Dispatches whatever the destruction left queued, WM_QUIT included, so none of it lingers on
    // this thread.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    // Drops any task still pending, so no task outlives this failed start.
    ui_->detach();
    return outcome(why);
  }
  // The self-test ends by itself after kSelfTestLimitMs, even if the page never reports.
  if (selfTest_) SetTimer(hwnd_.load(), kSelfTestTimer, kSelfTestLimitMs, nullptr);

  // startupCalled_ is what later allows onShutdown to run; without onStartup, no shutdown callback
  // runs.
  if (opts_.onStartup) {
    startupCalled_ = true;
    // The thread captures this. finishShutdown (or, failing that, the destructor) joins it before
    // the shell goes.
    startupThread_ = std::thread([this] {
      try {
        opts_.onStartup(*this);
      } catch (const std::exception& e) {
        logf("panic in startup: %s", e.what());
      } catch (...) {
        logf("panic in startup: unknown fault");
      }
    });
  }

  MSG m;
  // GetMessageW returns 0 on WM_QUIT and -1 on error; either one ends the loop.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // WM_DESTROY normally leaves hwnd_ null, so the DestroyWindow below acts only when the loop
  // ended without it.
  ui_->detach();
  if (HWND h = hwnd_.exchange(nullptr)) DestroyWindow(h);
  // Does nothing if WM_ENDSESSION already shut down.
  finishShutdown();
  // Released here, while COM is still initialised, before com goes out of scope.
  env_.reset();

  std::string result = outcome(error_);
  // Workers still counted after finishShutdown's grace period.
  int stillRunning = ui_->workersRunning();
  if (stillRunning > 0) {
    // They run inside the App, which main destroys as soon as this returns.
    // Everything worth keeping was saved by the shutdown above; end here,
    // before any of them can touch what is gone.
    logf("webview2: %d bound call(s) still running after %lld ms; ending the process", stillRunning,
         static_cast<long long>(kWorkerGrace.count()));
    if (!result.empty()) {
      logf("fatal: %s", result.c_str());
      std::fprintf(stderr, "Error: %s\n", result.c_str());
    }
    // Every C stream is flushed before the process ends without going back to main.
    std::fflush(nullptr);
    // Exit code 1 exactly when run would have returned an error.
    ExitProcess(result.empty() ? 0 : 1);
  }
  return result;
}

// Runs at most once, whether from run after the loop or from WM_ENDSESSION. The steps go in order:
// close the gate, join the startup thread, wait up to kWorkerGrace, then call onShutdown. The
// wait's timeout result is not checked, so onShutdown runs either way.
void WebView2Shell::finishShutdown() {
  if (shutdownDone_) return;
  shutdownDone_ = true;
  // No call starts any more; the ones in flight finish first, so what they
  // change is in what the shutdown saves.
  ui_->closeWorkers();
  if (startupThread_.joinable()) startupThread_.join();
  ui_->waitWorkers(kWorkerGrace);
  if (startupCalled_ && opts_.onShutdown) {
    try {
      opts_.onShutdown(*this);
    } catch (const std::exception& e) {
      logf("panic in shutdown: %s", e.what());
    } catch (...) {
      logf("panic in shutdown: unknown fault");
    }
  }
}

bool WebView2Shell::createWindow(std::string& why) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // Held in background_: it is the class background and also paints the error screen, so it must
  // live as long as the window.
  background_.reset(CreateSolidBrush(RGB(opts_.bgR, opts_.bgG, opts_.bgB)));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WebView2Shell::wndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background_.get();
  wc.lpszClassName = kCardWindowClass;
  // LR_SHARED icons are owned by the system and are never destroyed here.
  wc.hIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                             LR_DEFAULTCOLOR | LR_SHARED));
  // A failed registration shows up as CreateWindowExW failing below, and that error is reported.
  RegisterClassExW(&wc);

  DWORD style = opts_.frameless ? kCardStyle : kFramedStyle;
  if (opts_.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  // The self-test's card is real but stays off the taskbar.
  DWORD ex = (selfTest_ ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW) | (opts_.alwaysOnTop ? WS_EX_TOPMOST : 0);
  // Made hidden at the primary monitor's origin, then sized for the DPI it got.
  HWND hwnd = CreateWindowExW(ex, kCardWindowClass, wide(opts_.title).c_str(), style, 0, 0, opts_.width, opts_.height,
                              nullptr, nullptr, inst, this);
  // CreateWindowExW already ran WM_NCCREATE, which stored this in the window and set hwnd_. The
  // width and height passed are still raw pixels.
  if (!hwnd) {
    why = "cannot create the window (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // From now on, post() accepts tasks for this window.
  ui_->attach(hwnd, kMsgRunQueued);
  BOOL dark = opts_.darkTheme ? TRUE : FALSE;
  // Colours the title bar dark or light to match the page's theme.
  dwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &dark, sizeof dark);

  // The upper bound is max(min, max), so clamp's lo <= hi precondition holds even when maxWidth is
  // below minWidth. For example, min 300 and max 0 give the range 300..300.
  int w = std::clamp(opts_.width, opts_.minWidth, std::max(opts_.minWidth, opts_.maxWidth));
  int h = std::clamp(opts_.height, opts_.minHeight, std::max(opts_.minHeight, opts_.maxHeight));
  // The clamped size is written back, because centre() reads it for the first placement.
  opts_.width = w;
  opts_.height = h;
  // The window is still hidden here, so centre() sizes it from opts_ at the DPI it got.
  centre();
  // The self-test checks keyboard focus, which only a shown window gets.
  if (!opts_.startHidden || selfTest_) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
  }
  return true;
}

// GetDpiForWindow returns 0 for an invalid window; 96 stands in for that, and for no window at
// all.
int WebView2Shell::dpi() const {
  HWND h = hwnd_.load();
  UINT d = h ? GetDpiForWindow(h) : 0;
  return d ? static_cast<int>(d) : kBaseDpi;
}

// Only the first error is kept and returned by run; later ones are only logged. WM_CLOSE ends the
// message loop by destroying the window.
void WebView2Shell::fail(std::string why) {
  logf("webview2: %s", why.c_str());
  if (error_.empty()) error_ = std::move(why);
  if (HWND h = hwnd_.load()) PostMessageW(h, WM_CLOSE, 0, 0);
}

// Returns whether the step succeeded; on failure, fail() has already started closing the card.
bool WebView2Shell::setupOk(HRESULT hr, const char* step) {
  if (SUCCEEDED(hr)) return true;
  // A card that stays blank but looks alive is worse than an honest exit.
  fail(std::string("the web view's set-up failed at ") + step + " (" + hex(hr) + ")");
  return false;
}

bool WebView2Shell::startEnvironment(std::string& why) {
  // An Evergreen update may have removed the version found before (creating
  // from it then fails with ERROR_PRODUCT_UNINSTALLED): every new
  // environment starts from the runtime as it is now. Modules of older
  // versions stay loaded; objects of theirs may still be on their way out.
  Runtime now;
  // Only a found runtime with a different client DLL counts as a switch; a failed lookup keeps rt_
  // as it is.
  std::string notFound;
  const bool switching = findRuntime(now, notFound) == RuntimeLookup::Found && now.clientDll != rt_.clientDll;
  if (switching) {
    logf("webview2: the runtime is now %s (was %s)", now.version.empty() ? utf8(now.versionFolder).c_str() : now.version.c_str(),
         rt_.version.empty() ? utf8(rt_.versionFolder).c_str() : rt_.version.c_str());
    rt_ = now;
  }
  // Any callback from an earlier create now carries an old generation and is ignored.
  const unsigned gen = ++gen_;
  // The previous browser's process ID is used once; the next start sees 0 unless a new controller
  // records another.
  const DWORD oldBrowser = std::exchange(browserPid_, 0);
  // No wait is needed for the same runtime, or when no earlier browser was recorded.
  if (!switching || oldBrowser == 0) return createEnvironmentNow(gen, why);
  // Two versions must not run one data folder at once: the old browser goes first.
  HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, oldBrowser);
  // If the process cannot be opened, for example because it has already ended, creation goes ahead
  // at once.
  if (!old) return createEnvironmentNow(gen, why);
  auto ui = ui_;
  // The wait of up to kBrowserExitWaitMs happens off the UI thread, so the window keeps painting.
  // Creation then returns to the UI thread and is skipped if gen_ has moved on in the meantime.
  const bool started = startDetached([this, ui, old, gen] {
    if (WaitForSingleObject(old, kBrowserExitWaitMs) != WAIT_OBJECT_0)
      logf("webview2: the old browser process is still running after %lu ms; starting the new one anyway",
           static_cast<unsigned long>(kBrowserExitWaitMs));
    CloseHandle(old);
    // Runs only while the window (and so this shell) is alive.
    ui->post([this, gen] {
      std::string why;
      if (gen == gen_ && !createEnvironmentNow(gen, why)) fail(why);
    });
  });
  // True means the start has begun; any failure after this arrives through fail().
  if (started) return true;
  // No thread could be started, so the handle is closed here and the environment is created
  // without waiting.
  CloseHandle(old);
  return createEnvironmentNow(gen, why);
}

// A creation that fails at once gets one retry through startEnvironment, which looks for the
// runtime again and bumps gen_. environmentRetried_ limits this to one retry until onEnvironment
// succeeds and clears it.
bool WebView2Shell::createEnvironmentNow(unsigned gen, std::string& why) {
  auto done = EnvironmentDone::make("webview2 environment", [this, gen](HRESULT hr, ICoreWebView2Environment* env) {
    onEnvironment(gen, hr, env);
    return S_OK;
  });
  // Success here only means the request started; its result arrives in onEnvironment.
  if (SUCCEEDED(createEnvironment(rt_, dataFolder_, done.get(), why))) return true;
  if (environmentRetried_) return false;
  // The whole find-and-create once more: the runtime may just have moved.
  environmentRetried_ = true;
  logf("webview2: %s; finding the runtime again", why.c_str());
  return startEnvironment(why);
}

void WebView2Shell::onEnvironment(unsigned gen, HRESULT hr, ICoreWebView2Environment* env) {
  // A stale generation, or a window that is already gone, is ignored.
  if (gen != gen_ || !hwnd_.load()) return;
  if (FAILED(hr) || !env) {
    // A failure reported asynchronously gets the same single retry. The retry is posted to the UI
    // queue, not run inside this callback.
    if (!environmentRetried_) {
      environmentRetried_ = true;
      logf("webview2: the environment could not be created (%s); finding the runtime again", hex(hr).c_str());
      ui_->post([this, gen] {
        std::string why;
        if (gen == gen_ && !startEnvironment(why)) fail(why);
      });
      return;
    }
    fail("the WebView2 environment could not be created (" + hex(hr) + ")");
    return;
  }
  // A success allows a fresh retry the next time the environment fails.
  environmentRetried_ = false;
  // Takes the interface by a query and falls back to the object as passed when that query yields
  // nothing.
  env_ = ComPtr<ICoreWebView2Environment>::retain(env).as<ICoreWebView2Environment>(IID_ICoreWebView2Environment);
  if (!env_) env_ = ComPtr<ICoreWebView2Environment>::retain(env);

  // A browser folder carries no version in its name: ask the runtime itself.
  LPWSTR raw = nullptr;
  if (SUCCEEDED(env_->get_BrowserVersionString(&raw)) && raw) {
    std::string running = utf8(takeCoString(raw));
    // Only the text before the first space is parsed. A string without a space stays whole,
    // because find returns npos and substr then takes everything.
    std::string bare = running.substr(0, running.find(' '));
    if (rt_.version.empty()) rt_.version = bare;
    auto v = parseRuntimeVersion(bare);
    // An unparsable version is let through; only one parsed as below the minimum fails.
    if (v && *v < kMinRuntimeVersion) {
      fail("the WebView2 runtime " + bare + " is too old; " + kMinRuntimeVersionText + " or newer is needed");
      return;
    }
  }
  createController(gen);
}

// Every attempt is counted for controllerFailedVerdict. The count is reset on success and on a
// browser restart.
void WebView2Shell::createController(unsigned gen) {
  HWND h = hwnd_.load();
  if (!h || !env_) return;
  ++controllerAttempts_;
  // A controller from an older generation is dropped without touching the shell.
  auto done = ControllerDone::make("webview2 controller", [this, gen](HRESULT hr, ICoreWebView2Controller* c) {
    if (gen == gen_) onController(gen, hr, c);
    return S_OK;
  });
  HRESULT hr = env_->CreateCoreWebView2Controller(h, done.get());
  // A synchronous failure takes the same verdict path as an asynchronous one.
  if (FAILED(hr)) controllerFailed(hr);
}

void WebView2Shell::controllerFailed(HRESULT hr) {
  // The verdict depends on the HRESULT and on how many attempts have been made so far.
  switch (controllerFailedVerdict(hr, controllerAttempts_)) {
    case CreateVerdict::Ignore:
      return;
    case CreateVerdict::Retry: {
      // The runtime's advice: start over from a new environment.
      logf("webview2: the web view could not be created (%s); trying again", hex(hr).c_str());
      // Dropping the environment and bumping gen_ makes the pending callbacks of the old one
      // stale. The fresh start is posted rather than run inside the runtime's callback.
      env_.reset();
      ++gen_;
      ui_->post([this] {
        std::string why;
        if (!startEnvironment(why)) fail(why);
      });
      return;
    }
    case CreateVerdict::GiveUp:
      // kHrInvalidState gets a message that points at the data folder.
      if (hr == kHrInvalidState)
        fail("the web view could not be created: its data folder is in use with other options (" + hex(hr) + ")");
      else
        fail("the web view could not be created (" + hex(hr) + ")");
      return;
  }
}

void WebView2Shell::onController(unsigned gen, HRESULT hr, ICoreWebView2Controller* controller) {
  // The window was destroyed while the controller was being created.
  if (!hwnd_.load()) return;
  if (FAILED(hr) || !controller) {
    // A success code with no controller is treated as E_POINTER.
    controllerFailed(FAILED(hr) ? hr : E_POINTER);
    return;
  }
  controllerAttempts_ = 0;
  hang_.pageAnswered();
  // The shell takes its own reference to the controller; closeWebView releases it.
  controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
  HRESULT got = controller_->get_CoreWebView2(webview_.put());
  // A call that succeeds but returns no web view counts as E_POINTER.
  if (!setupOk(FAILED(got) ? got : (webview_ ? S_OK : E_POINTER), "Controller.get_CoreWebView2")) return;
  UINT32 pid = 0;
  // Recorded so that a later runtime switch can wait for this browser to exit.
  if (SUCCEEDED(webview_->get_BrowserProcessId(&pid))) browserPid_ = pid;
  // Focus moves into the page only after every set-up step has succeeded.
  if (configure(gen)) focusWebView();
}

// Each step goes through setupOk; the first one that fails calls fail() and stops the rest. The
// page opens only after the runtime script is registered, so navigation never starts inside this
// call.
bool WebView2Shell::configure(unsigned gen) {
  if (auto c2 = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    // Only fully opaque or fully transparent is accepted.
    COREWEBVIEW2_COLOR bg{static_cast<BYTE>(opts_.bgA == 0 ? 0 : 255), opts_.bgR, opts_.bgG, opts_.bgB};
    if (!setupOk(c2->put_DefaultBackgroundColor(bg), "Controller.put_DefaultBackgroundColor")) return false;
  }
  if (!setupOk(fitWebView(), "Controller.put_Bounds")) return false;

  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = webview_->get_Settings(settings.put());
  if (!setupOk(FAILED(hr) ? hr : (settings ? S_OK : E_POINTER), "WebView.get_Settings")) return false;
  // The || short-circuits: the first setting that fails ends configure.
  if (!setupOk(settings->put_AreDefaultContextMenusEnabled(FALSE), "Settings.put_AreDefaultContextMenusEnabled") ||
      !setupOk(settings->put_AreDevToolsEnabled(FALSE), "Settings.put_AreDevToolsEnabled") ||
      !setupOk(settings->put_IsZoomControlEnabled(FALSE), "Settings.put_IsZoomControlEnabled") ||
      !setupOk(settings->put_IsStatusBarEnabled(FALSE), "Settings.put_IsStatusBarEnabled"))
    return false;
  // The later settings interfaces come with every runtime we accept; one
  // that lacks them still runs, with those browser defaults.
  if (auto s3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    if (!setupOk(s3->put_AreBrowserAcceleratorKeysEnabled(FALSE), "Settings.put_AreBrowserAcceleratorKeysEnabled"))
      return false;
  if (auto s5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    if (!setupOk(s5->put_IsPinchZoomEnabled(TRUE), "Settings.put_IsPinchZoomEnabled")) return false;
  if (auto s6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
    if (!setupOk(s6->put_IsSwipeNavigationEnabled(FALSE), "Settings.put_IsSwipeNavigationEnabled")) return false;

  // The navigation handler captures its own copy of the origin.
  const std::string origin = kAppOrigin;
  hr = webview_->add_NavigationStarting(
      NavigationStarting::make("navigation",
                               [origin](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                 LPWSTR raw = nullptr;
                                 args->get_Uri(&raw);
                                 std::string uri = utf8(takeCoString(raw));
                                 // Any URI that atOrigin rejects is cancelled before it loads.
                                 if (!atOrigin(uri, origin)) {
                                   logf("webview2: navigation to another origin cancelled");
                                   args->put_Cancel(TRUE);
                                 }
                                 return S_OK;
                               })
          .get(),
      &tokNavigation_);
  if (!setupOk(hr, "WebView.add_NavigationStarting")) return false;
  hr = webview_->add_NewWindowRequested(
      NewWindowRequested::make("new window",
                               [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                 // Handled without a new web view: nothing opens.
                                 args->put_Handled(TRUE);
                                 return S_OK;
                               })
          .get(),
      &tokNewWindow_);
  if (!setupOk(hr, "WebView.add_NewWindowRequested")) return false;
  hr = webview_->add_ProcessFailed(
      ProcessFailed::make("process failed",
                          [this, gen](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                            // If the kind cannot be read, the event is ignored.
                            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) onProcessFailed(gen, kind);
                            return S_OK;
                          })
          .get(),
      &tokFailed_);
  if (!setupOk(hr, "WebView.add_ProcessFailed")) return false;
  hr = webview_->add_WebMessageReceived(
      MessageReceived::make("web message",
                            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                              onWebMessage(args);
                              return S_OK;
                            })
          .get(),
      &tokMessage_);
  if (!setupOk(hr, "WebView.add_WebMessageReceived")) return false;
  // The wildcard covers every path under the origin, for every resource context.
  std::wstring filter = wide(origin) + L"/*";
  if (!setupOk(webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
               "WebView.AddWebResourceRequestedFilter"))
    return false;
  hr = webview_->add_WebResourceRequested(
      ResourceRequested::make("web resource",
                              [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                onResource(args);
                                return S_OK;
                              })
          .get(),
      &tokResource_);
  if (!setupOk(hr, "WebView.add_WebResourceRequested")) return false;

  if (selfTest_) {
    // Where another program holds the foreground (a CI runner's console),
    // the page never has document focus; the web view saying it got the
    // focus proves the keys would reach it.
    hr = controller_->add_GotFocus(FocusChanged::make("focus",
                                                      [this, gen](ICoreWebView2Controller*, IUnknown*) {
                                                        // Only the current web view's focus counts toward
                                                        // the self-test.
                                                        if (gen == gen_) gotFocus_ = true;
                                                        return S_OK;
                                                      })
                                       .get(),
                                   &tokGotFocus_);
    if (!setupOk(hr, "Controller.add_GotFocus")) return false;
  }

  // The runtime must be in place before the page's first script runs, so
  // the page is opened only once it is registered. Scripts run in the order
  // they were added: the self-test's page half comes after the runtime.
  hr = webview_->AddScriptToExecuteOnDocumentCreated(
      wide(kRuntimeScript).c_str(), ScriptAdded::make("runtime script", [this, gen](HRESULT done, LPCWSTR) {
                                      // A stale generation or a closed web view does nothing. The
                                      // self-test registers its script first and opens the page
                                      // only after that second registration completes.
                                      if (gen != gen_ || !webview_ || !setupOk(done, "runtime script")) return S_OK;
                                      if (selfTest_) addSelfTestScript(gen);
                                      else openPage();
                                      return S_OK;
                                    }).get());
  if (!setupOk(hr, "WebView.AddScriptToExecuteOnDocumentCreated")) return false;
  // The controller is shown last, once everything it needs is registered.
  return setupOk(controller_->put_IsVisible(TRUE), "Controller.put_IsVisible");
}

// Only for the self-test; the page opens only from this callback, so both scripts are in place
// first.
void WebView2Shell::addSelfTestScript(unsigned gen) {
  HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(
      wide(kSelfTestScript).c_str(), ScriptAdded::make("self-test script", [this, gen](HRESULT done, LPCWSTR) {
                                       if (gen != gen_ || !webview_) return S_OK;
                                       if (setupOk(done, "self-test script")) openPage();
                                       return S_OK;
                                     }).get());
  setupOk(hr, "WebView.AddScriptToExecuteOnDocumentCreated");
}

// The page starts at the root of the app origin, which onResource serves from the embedded assets.
void WebView2Shell::openPage() {
  const std::wstring start = wide(kAppOrigin) + L"/";
  setupOk(webview_->Navigate(start.c_str()), "WebView.Navigate");
}

void WebView2Shell::onProcessFailed(unsigned gen, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Events from an old generation, or those arriving after the web view has closed, are ignored.
  if (gen != gen_ || !webview_) return;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is gone for good; rebuilt from outside its own event.
      if (endingSession_) {
        // Windows is logging off: a new browser would only hold it up. It
        // comes back should the end of the session be called off.
        logf("webview2: the browser process ended as the session ends; not starting it again");
        // Remembered so that a cancelled log-off (WM_ENDSESSION with wParam FALSE) restarts the
        // browser.
        browserGone_ = true;
        break;
      }
      logf("webview2: the browser process ended");
      // The restart is posted, so it does not run inside the dying web view's own event.
      ui_->post([this, gen] {
        if (gen == gen_) restartBrowser();
      });
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // rendererReloads_ rations reloads over time; once it refuses, an error screen takes the
      // place of the page.
      if (!rendererReloads_.take(std::chrono::steady_clock::now())) {
        // Reloading a page whose renderer keeps dying would flicker forever.
        ui_->post([this, gen] {
          if (gen == gen_) showPageError();
        });
        break;
      }
      logf("webview2: the page's renderer ended; reloading");
      hang_.pageAnswered();
      webview_->Reload();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // hang_ decides whether this report warrants a reload; otherwise the page is left to
      // recover.
      if (hang_.shouldReload()) {
        logf("webview2: the page stopped responding; reloading");
        webview_->Reload();
      }
      break;
    default:
      // Other process kinds are only logged and need no action.
      logf("webview2: a helper process failed (kind %d)", static_cast<int>(kind));
      break;
  }
}

void WebView2Shell::showPageError() {
  // Setting pageError_ makes WM_PAINT draw this text instead of leaving the window blank.
  pageError_ = "The card's page keeps failing (its renderer ended " + std::to_string(kMaxBrowserRestarts + 1) +
               " times within " + std::to_string(kRestartWindow.count()) +
               " s). The timer goes on; restart DuskPane to bring the page back.";
  logf("webview2: the page's renderer keeps ending (%d times within %lld s); not reloading it again",
       kMaxBrowserRestarts + 1, static_cast<long long>(kRestartWindow.count()));
  // The web view is removed so that the window's own painting shows.
  closeWebView();
  // Forces a WM_PAINT, which now goes to paintPageError.
  if (HWND h = hwnd_.load()) InvalidateRect(h, nullptr, TRUE);
}

void WebView2Shell::restartBrowser() {
  // A restart is under way, so the deferred restart from a cancelled log-off is no longer needed.
  browserGone_ = false;
  closeWebView();
  env_.reset();
  ++gen_;  // nothing of the old browser may reach us any more
  // gen_ is already bumped, so even when the limit stops the restart, nothing from the old browser
  // gets through.
  if (!restarts_.take(std::chrono::steady_clock::now())) {
    fail("the WebView2 browser process keeps ending (" + std::to_string(kMaxBrowserRestarts + 1) + " times within " +
         std::to_string(kRestartWindow.count()) + " s); giving up");
    return;
  }
  logf("webview2: starting the browser again");
  // The new browser starts with a fresh controller attempt count.
  controllerAttempts_ = 0;
  std::string why;
  if (!startEnvironment(why)) fail(why);
}

void WebView2Shell::focusWebView() {
  // Keys go to the page (Space, Enter, Escape) without a click first.
  if (!controller_) return;
  HRESULT hr = controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  // focusMoved_ is set only on success; the self-test report checks it.
  if (FAILED(hr)) logf("webview2: keyboard focus could not be moved into the page (%s)", hex(hr).c_str());
  else focusMoved_ = true;
}

void WebView2Shell::onSelfTestReport(const std::string& text) {
  if (!selfTest_) return;
  // Parsing without exceptions: invalid JSON comes back as a discarded value and is ignored.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  auto r = j.find("selfTest");
  if (r == j.end()) return;
  // The page says it is listening: the last state event is sent to it again.
  if (r->is_string() && *r == "listening") {
    // The first state may have gone out before this page could hear it.
    if (!lastState_.empty()) sendToPage(lastState_);
    return;
  }
  if (!r->is_object()) return;
  // True only for a present boolean true; for example, "getState": "yes" counts as false.
  auto flag = [&](const char* k) { return r->contains(k) && (*r)[k].is_boolean() && (*r)[k].get<bool>(); };
  // The page's own focus needs the foreground, which a hosted CI runner's
  // console keeps: that is said on a line of its own, not held against the card.
  HWND h = hwnd_.load();
  if (h && GetForegroundWindow() != h)
    printLine("self-test: not the foreground window (another program holds it); keyboard focus proven by "
              "MoveFocus and the web view's GotFocus");
  // The first failing check decides the reason, in this order: the page's own error, GetState, the
  // state event, MoveFocus, GotFocus.
  if (r->contains("error") && (*r)["error"].is_string())
    selfTestFailure_ = "the page's half: " + (*r)["error"].get<std::string>();
  else if (!flag("getState")) selfTestFailure_ = "GetState through the bridge";
  else if (!flag("stateEvent")) selfTestFailure_ = "state event";
  else if (!focusMoved_) selfTestFailure_ = "keyboard focus: MoveFocus into the web view failed";
  else if (!gotFocus_) selfTestFailure_ = "keyboard focus: the web view never reported GotFocus";
  else selfTestPassed_ = true;
  // Whatever the verdict, the watchdog stops and the card closes; outcome() in run turns the flags
  // into the result.
  if (HWND h = hwnd_.load()) KillTimer(h, kSelfTestTimer);
  quit();
}

void WebView2Shell::paintPageError(HWND hwnd) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint validate the update region, so the repaint does not repeat.
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, background_.get());
  // A 16 DIP margin, which is 24 px at 144 DPI.
  InflateRect(&rc, -scale(16, dpi()), -scale(16, dpi()));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xE8, 0xE6, 0xE3));
  const std::wstring text = wide(pageError_);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
  EndPaint(hwnd, &ps);
}

HRESULT WebView2Shell::fitWebView() {
  HWND h = hwnd_.load();
  // With no controller or no window, there is nothing to fit, so this reports success.
  if (!controller_ || !h) return S_OK;
  RECT rc{};
  GetClientRect(h, &rc);
  // The web view always fills the whole client area.
  return controller_->put_Bounds(rc);
}

// The handlers are removed before the web view is released. GotFocus is registered only in the
// self-test and is removed only then. A second call finds both pointers null and does nothing.
void WebView2Shell::closeWebView() {
  if (webview_) {
    webview_->remove_WebMessageReceived(tokMessage_);
    webview_->remove_WebResourceRequested(tokResource_);
    webview_->remove_NavigationStarting(tokNavigation_);
    webview_->remove_NewWindowRequested(tokNewWindow_);
    webview_->remove_ProcessFailed(tokFailed_);
  }
  webview_.reset();
  if (controller_ && selfTest_) controller_->remove_GotFocus(tokGotFocus_);
  // Close comes before the last reference is dropped.
  if (controller_) controller_->Close();
  controller_.reset();
}

void WebView2Shell::onResource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> req;
  args->get_Request(req.put());
  // Without a request or an environment, no response can be built.
  if (!req || !env_) return;
  LPWSTR rawUri = nullptr, rawMethod = nullptr;
  req->get_Uri(&rawUri);
  req->get_Method(&rawMethod);
  std::string uri = utf8(takeCoString(rawUri));
  std::wstring method = takeCoString(rawMethod);
  // A request outside the app origin is left without a response.
  if (!atOrigin(uri, kAppOrigin)) return;

  // An unknown path gets 404. A known path with a method other than GET or HEAD gets 405.
  // Otherwise the asset is served with its MIME type and a status of 200.
  const Asset* asset = findAsset(assetPathOf(uri, kAppOrigin));
  ComPtr<ICoreWebView2WebResourceResponse> resp;
  if (!asset) {
    env_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain", resp.put());
  } else if (method != L"GET" && method != L"HEAD") {
    env_->CreateWebResourceResponse(nullptr, 405, L"Method Not Allowed", L"Allow: GET, HEAD", resp.put());
  } else {
    // The stream holds its own copy; the embedded bytes stay untouched.
    ComPtr<IStream> body = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()), static_cast<UINT>(asset->body.size())));
    std::wstring headers = L"Content-Type: " + wide(asset->mime);
    env_->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(), resp.put());
  }
  // If creating the response failed, resp stays null and the request gets no answer.
  if (resp) args->put_Response(resp.get());
}

void WebView2Shell::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  std::string source = utf8(takeCoString(raw));
  // Only the app origin may send messages; anything else is dropped before parsing.
  if (!atOrigin(source, kAppOrigin)) {
    logf("webview2: message from another origin ignored");
    return;
  }
  // Anything from the page shows its renderer answers again.
  hang_.pageAnswered();
  std::string text;
  raw = nullptr;
  // A string message is used as is; any other message arrives in its JSON text form.
  if (SUCCEEDED(args->TryGetWebMessageAsString(&raw)) && raw) {
    text = utf8(takeCoString(raw));
  } else {
    raw = nullptr;
    args->get_WebMessageAsJson(&raw);
    text = utf8(takeCoString(raw));
  }
  // In the self-test, any message containing the quoted key selfTest goes to the report handler
  // instead of the bridge.
  if (selfTest_ && text.find("\"selfTest\"") != std::string::npos) {
    onSelfTestReport(text);
    return;
  }
  PageMessage m = parsePageMessage(text);
  switch (m.kind) {
    case PageMessage::Kind::Call:
      // A call runs on its own thread; its reply reaches the page later, through the UI queue.
      startCall(m.call.id, std::move(m.call.method), std::move(m.call.argsJson));
      break;
    case PageMessage::Kind::BadCall:
      // A malformed call is answered at once with its error, under the id it carried.
      sendToPage(replyMessage(m.call.id, CallResult{false, "", m.error}));
      break;
    case PageMessage::Kind::Drag:
      startDrag(m.pointerType);
      break;
    case PageMessage::Kind::Ignore:
      break;
  }
}

// Once the gate is closed, the page is told at once that the program is closing. Each started call
// counts as a worker until its reply has been queued.
void WebView2Shell::startCall(CallId id, std::string method, std::string argsJson) {
  auto ui = ui_;
  auto dispatch = dispatch_;
  if (!ui->workerStarted()) {
    sendToPage(replyMessage(id, CallResult{false, "", "the program is closing"}));
    return;
  }
  // method is captured by copy because the failure log below still reads it.
  const bool started = startDetached([this, ui, dispatch, id, method, argsJson = std::move(argsJson)] {
    const CallResult r = runCall(dispatch.get(), method, argsJson);
    std::string reply = replyMessage(id, r);
    // Runs only while the window (and so this shell) is alive.
    ui->post([this, reply = std::move(reply)] { sendToPage(reply); });
    // The count drops only after the reply is queued, so waitWorkers cannot return before that
    // post.
    ui->workerDone();
  });
  if (!started) {
    // No thread could be started: the count is given back and the page gets an error reply.
    logf("webview2: no thread for call %s", method.c_str());
    ui->workerDone();
    sendToPage(replyMessage(id, CallResult{false, "", "the program could not run the call"}));
  }
}

void WebView2Shell::sendToPage(const std::string& json) {
  // Before configure or after closeWebView, messages are dropped.
  if (!webview_) return;
  webview_->PostWebMessageAsJson(wide(json).c_str());
}

void WebView2Shell::startDrag(const std::string& pointerType) {
  HWND h = hwnd_.load();
  // A maximised card is never moved.
  if (!h || IsZoomed(h)) return;
  // The page asks on a press of the primary button; by the time the message
  // arrives that button must still be down, or a move would start unasked.
  // A touch or pen contact sets no mouse button: the page's word stands.
  int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  // The high bit of GetAsyncKeyState is set while the key is down at the moment of the call.
  if (!dragMayStart(pointerType, (GetAsyncKeyState(primary) & 0x8000) != 0)) return;
  POINT pt{};
  GetCursorPos(&pt);
  // Releasing capture and then posting a caption press makes the system start its own move loop
  // from the cursor's screen position.
  ReleaseCapture();
  PostMessageW(h, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
}

// --- operations callable from any thread -------------------------------------

void WebView2Shell::quit() {
  // Posted rather than sent, so it returns at once on any thread; after the window is gone, it
  // does nothing.
  if (HWND h = hwnd_.load()) PostMessageW(h, WM_CLOSE, 0, 0);
}

// While minimised the window rectangle is the icon's: sizes, places and
// moves are those of the card as it comes back (win32/placement.h).
void WebView2Shell::size(int& w, int& h) {
  // Both are 0 when there is no window or its restored rectangle cannot be read.
  w = h = 0;
  rect r;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hwnd_.load()), r)) return;
  int d = dpi();
  // Physical pixels back to DIPs: 450 px at 144 DPI give 300.
  w = MulDiv(r.Right - r.Left, kBaseDpi, d);
  h = MulDiv(r.Bottom - r.Top, kBaseDpi, d);
}

void WebView2Shell::setSize(int w, int h) {
  HWND hw = hwnd_.load();
  rect r;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hw), r)) return;
  // The same clamping as createWindow, so a call cannot set a size that dragging could not reach.
  w = std::clamp(w, opts_.minWidth, std::max(opts_.minWidth, opts_.maxWidth));
  h = std::clamp(h, opts_.minHeight, std::max(opts_.minHeight, opts_.maxHeight));
  int d = dpi();
  // The restored top-left corner stays put; only the size changes, scaled to the current DPI.
  placeWindow(reinterpret_cast<hwnd_t>(hw), rect{r.Left, r.Top, r.Left + scale(w, d), r.Top + scale(h, d)});
}

void WebView2Shell::position(int& x, int& y) {
  x = y = 0;
  rect r;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hwnd_.load()), r)) return;
  // In physical screen pixels, unlike size(), which returns DIPs.
  x = r.Left;
  y = r.Top;
}

bool WebView2Shell::minimised() {
  HWND hw = hwnd_.load();
  return hw && IsIconic(hw);
}

void WebView2Shell::unminimise() {
  HWND hw = hwnd_.load();
  // A card that is not minimised is left as it is.
  if (hw && IsIconic(hw)) ShowWindow(hw, SW_RESTORE);
}

void WebView2Shell::show() {
  HWND hw = hwnd_.load();
  if (!hw) return;
  // Also brings the card forward, which hide() does not undo.
  ShowWindow(hw, SW_SHOW);
  SetForegroundWindow(hw);
}

void WebView2Shell::hide() {
  if (HWND hw = hwnd_.load()) ShowWindow(hw, SW_HIDE);
}

void WebView2Shell::centre() {
  HWND hw = hwnd_.load();
  if (!hw) return;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // Uses the work area of the nearest monitor, which excludes the taskbar.
  if (!GetMonitorInfoW(MonitorFromWindow(hw, MONITOR_DEFAULTTONEAREST), &mi)) return;
  int d = dpi();
  rect cur;
  if (!restoredRect(reinterpret_cast<hwnd_t>(hw), cur)) return;
  int w = cur.Right - cur.Left, h = cur.Bottom - cur.Top;
  // A hidden window still has its creation size in raw pixels. The options are scaled instead: a
  // width of 400 at 144 DPI gives 600 px.
  if (!IsWindowVisible(hw)) {  // first placement: the size from the options
    w = scale(opts_.width, d);
    h = scale(opts_.height, d);
  }
  RECT r = centredIn(mi.rcWork, w, h);
  placeWindow(reinterpret_cast<hwnd_t>(hw), rect{r.left, r.top, r.right, r.bottom});
}

void WebView2Shell::emit(const std::string& event, const std::string& payloadJson) {
  // A payload that eventMessage rejects is dropped with a log line.
  auto msg = eventMessage(event, payloadJson);
  if (!msg) {
    logf("webview2: event %s dropped: its payload is not JSON", event.c_str());
    return;
  }
  const bool state = event == "state";
  // Sent on the UI thread. state events are also stored in lastState_, so a self-test page that
  // starts listening late can be sent them again.
  ui_->post([this, state, m = std::move(*msg)] {
    if (state) lastState_ = m;
    sendToPage(m);
  });
}

// --- window procedure --------------------------------------------------------

LRESULT CALLBACK WebView2Shell::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message that carries CREATESTRUCTW. Earlier messages, such as
  // WM_GETMINMAXINFO, find no pointer and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* self = static_cast<WebView2Shell*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_.store(hwnd);
  }
  auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // WM_NCDESTROY is still handled through self, but every message after it goes to DefWindowProcW.
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(hwnd, msg, wp, lp);
}

// Nothing is thrown back into the system: an exception is logged, and the message then goes to
// DefWindowProcW.
LRESULT WebView2Shell::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    switch (msg) {
      case kMsgRunQueued:
        // Runs every task queued since the last drain.
        ui_->drain();
        return 0;
      case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        int d = dpi();
        // The limits are kept in DIPs and rescaled for the DPI the window has now.
        mm->ptMinTrackSize = POINT{scale(opts_.minWidth, d), scale(opts_.minHeight, d)};
        mm->ptMaxTrackSize = POINT{scale(opts_.maxWidth, d), scale(opts_.maxHeight, d)};
        return 0;
      }
      case WM_WINDOWPOSCHANGING: {
        // Programmatic resizes are held to the same limits as the user's.
        auto* wp2 = reinterpret_cast<WINDOWPOS*>(lp);
        // Minimising parks the window far off-screen at the caption's size; that is not ours to hold.
        constexpr int kMinimisedPark = -32000;
        // Applies only to real size changes. Minimised windows and parked positions are skipped.
        // For example, a minWidth of 300 at 120 DPI sets a floor of 375 px.
        if (!(wp2->flags & SWP_NOSIZE) && !IsIconic(hwnd) && wp2->x > kMinimisedPark) {
          int d = dpi();
          wp2->cx = std::clamp(wp2->cx, scale(opts_.minWidth, d), std::max(scale(opts_.minWidth, d), scale(opts_.maxWidth, d)));
          wp2->cy =
              std::clamp(wp2->cy, scale(opts_.minHeight, d), std::max(scale(opts_.minHeight, d), scale(opts_.maxHeight, d)));
        }
        break;
      }
      case WM_DPICHANGED: {
        const auto* r = reinterpret_cast<const RECT*>(lp);
        // Applies the rectangle the system suggests for the new DPI, so the card keeps its DIP
        // size on the new monitor.
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        if (controller_) {
          // The web view is hidden while the card is minimised and refitted to the client area
          // otherwise.
          controller_->put_IsVisible(wp == SIZE_MINIMIZED ? FALSE : TRUE);
          if (wp != SIZE_MINIMIZED) fitWebView();
        }
        return 0;
      case WM_MOVE:
        // The web view is told that its parent moved.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_ACTIVATE:
        // Handled here: the default would set the focus on the card again,
        // and its WM_SETFOCUS would move it into the page a second time.
        if (LOWORD(wp) != WA_INACTIVE) focusWebView();
        return 0;
      case WM_SETFOCUS:
        focusWebView();
        return 0;
      case WM_TIMER:
        // The self-test watchdog ran out before the page reported.
        if (wp == kSelfTestTimer) {
          KillTimer(hwnd, kSelfTestTimer);
          selfTestFailure_ = "the page did not report within " + std::to_string(kSelfTestLimitMs / 1000) + " s";
          quit();
          return 0;
        }
        break;
      case WM_QUERYENDSESSION:
        // Recorded for onProcessFailed; TRUE lets the session end.
        endingSession_ = true;
        return TRUE;
      case WM_ENDSESSION:
        if (!wp) {
          // The end of the session was called off: all goes on as before.
          endingSession_ = false;
          // A browser that ended during the log-off that was called off is started again now.
          if (browserGone_) restartBrowser();
          return 0;
        }
        // The process may be ended as soon as this returns: shut down now,
        // exactly as a quit would, window first.
        logf("webview2: the session ends");
        // WM_DESTROY runs inside this call (closing the web view and detaching the queue) before
        // finishShutdown saves.
        DestroyWindow(hwnd);
        finishShutdown();
        return 0;
      case WM_PAINT:
        // While a page error is shown, painting is done here instead of by the default handler.
        if (!pageError_.empty()) {
          paintPageError(hwnd);
          return 0;
        }
        break;
      case WM_CLOSE:
        // Destroyed at once, which ends the loop through WM_DESTROY.
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        // Order matters. The web view goes first. Then the queue, so no task runs without a
        // window. Then hwnd_, so the operations callable from any thread become no-ops. Only then
        // does the loop end.
        closeWebView();
        ui_->detach();
        hwnd_.store(nullptr);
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
  // Every break, and every exception caught above, ends up in the default handling.
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace dp::wv2

namespace dp {
// The WebView2 shell is handed out behind the WindowShell interface.
std::unique_ptr<WindowShell> makeShell() { return std::make_unique<wv2::WebView2Shell>(); }
}  // namespace dp
