#include "webview/webview2/host.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "shell/assets.h"
#include "shell/log.h"
#include "webview/webview2/loader.h"
#include "webview/webview2/page_messages.h"
#include "webview/webview2/runtime_js.h"
#include "webview/webview2/runtime_version.h"
#include "webview/webview2/single_instance.h"
#include "webview/webview2/text.h"

namespace dp::wv2 {
namespace {

constexpr UINT kMsgRunQueued = WM_APP + 0x40;
constexpr int kBaseDpi = USER_DEFAULT_SCREEN_DPI;
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr WORD kAppIconId = 1;
constexpr auto kWorkerGrace = std::chrono::milliseconds(2000);
constexpr DWORD kCardStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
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
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

std::string hex(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
  return b;
}

std::wstring userDataFolder() {
  std::wstring dir = wide(localCacheDir()) + L"\\DuskPane\\WebView2";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir), ec);
  return dir;
}

int scale(int dips, int dpi) { return MulDiv(dips, dpi, kBaseDpi); }

// A card larger than the work area could never be moved back into view.
RECT centredIn(const RECT& work, int w, int h) {
  int x = work.left + ((work.right - work.left) - w) / 2;
  int y = work.top + ((work.bottom - work.top) - h) / 2;
  x = std::max<int>(x, work.left);
  y = std::max<int>(y, work.top);
  return RECT{x, y, x + w, y + h};
}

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
  std::lock_guard lk(mu_);
  hwnd_ = hwnd;
  msg_ = msg;
}

void UiQueue::detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(mu_);
    hwnd_ = nullptr;
    dropped.swap(work_);
  }
}

bool UiQueue::post(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  if (!hwnd_) return false;
  bool wake = work_.empty();
  work_.push_back(std::move(fn));
  if (wake) PostMessageW(hwnd_, msg_, 0, 0);
  return true;
}

void UiQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(mu_);
    batch.swap(work_);
  }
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

void UiQueue::workerStarted() {
  std::lock_guard lk(mu_);
  ++workers_;
}

void UiQueue::workerDone() {
  {
    std::lock_guard lk(mu_);
    --workers_;
  }
  idle_.notify_all();
}

void UiQueue::waitWorkers(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  idle_.wait_for(lk, limit, [this] { return workers_ == 0; });
}

// --- the shell ---------------------------------------------------------------

WebView2Shell::WebView2Shell() = default;

WebView2Shell::~WebView2Shell() {
  if (startupThread_.joinable()) startupThread_.join();
}

std::string WebView2Shell::run(const WindowOptions& opts) {
  opts_ = opts;
  dispatch_ = std::make_shared<std::function<CallResult(const std::string&, const std::string&)>>(opts.dispatch);
  // The manifest asks for this already; a host without it still gets
  // physical pixels everywhere.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ComApartment com;

  SingleInstance instance;
  if (!opts_.singleInstanceId.empty() && !instance.acquire(opts_.singleInstanceId)) {
    instance.handOver();
    return "";
  }

  Runtime rt;
  std::string why;
  if (!findRuntime(rt, why)) {
    logf("webview2: %s", why.c_str());
    std::wstring text = L"DuskPane needs the Microsoft Edge WebView2 Runtime, version " +
                        wide(kMinRuntimeVersionText) +
                        L" or newer, which is not installed on this computer.\n\n"
                        L"Open its download page now?";
    if (MessageBoxW(nullptr, text.c_str(), wide(opts_.title).c_str(),
                    MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST) == IDYES) {
      ShellExecuteW(nullptr, L"open", kRuntimeDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
    }
    return std::string("the WebView2 runtime ") + kMinRuntimeVersionText + " or newer is not installed (" + why + ")";
  }
  logf("webview2: runtime %s", rt.version.c_str());

  if (!createWindow(why)) return why;
  if (!opts_.singleInstanceId.empty()) {
    instance.listen([this](std::vector<std::string> args, std::string cwd) {
      if (!opts_.onSecondInstance) return;
      // The callback may call back into the shell; never on the UI thread.
      auto ui = ui_;
      auto cb = opts_.onSecondInstance;
      ui->workerStarted();
      std::thread([ui, cb, args = std::move(args), cwd = std::move(cwd)] {
        try {
          cb(args, cwd);
        } catch (const std::exception& e) {
          logf("panic in second instance: %s", e.what());
        } catch (...) {
          logf("panic in second instance: unknown fault");
        }
        ui->workerDone();
      }).detach();
    });
  }

  auto done = EnvironmentDone::make("webview2 environment", [this](HRESULT hr, ICoreWebView2Environment* env) {
    onEnvironment(hr, env);
    return S_OK;
  });
  HRESULT hr = createEnvironment(rt, userDataFolder(), done.get(), why);
  if (FAILED(hr)) {
    if (HWND h = hwnd_.load()) DestroyWindow(h);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    ui_->detach();
    return why;
  }

  if (opts_.onStartup) {
    startupCalled_ = true;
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
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  ui_->detach();
  if (HWND h = hwnd_.exchange(nullptr)) DestroyWindow(h);

  if (startupThread_.joinable()) startupThread_.join();
  if (startupCalled_ && opts_.onShutdown) {
    try {
      opts_.onShutdown(*this);
    } catch (const std::exception& e) {
      logf("panic in shutdown: %s", e.what());
    } catch (...) {
      logf("panic in shutdown: unknown fault");
    }
  }
  // Calls still running would find the program gone beneath them.
  ui_->waitWorkers(kWorkerGrace);
  env_.reset();
  return error_;
}

bool WebView2Shell::createWindow(std::string& why) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  background_.reset(CreateSolidBrush(RGB(opts_.bgR, opts_.bgG, opts_.bgB)));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WebView2Shell::wndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background_.get();
  wc.lpszClassName = kCardWindowClass;
  wc.hIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                             LR_DEFAULTCOLOR | LR_SHARED));
  RegisterClassExW(&wc);

  DWORD style = opts_.frameless ? kCardStyle : kFramedStyle;
  if (opts_.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  DWORD ex = WS_EX_APPWINDOW | (opts_.alwaysOnTop ? WS_EX_TOPMOST : 0);
  // Made hidden at the primary monitor's origin, then sized for the DPI it got.
  HWND hwnd = CreateWindowExW(ex, kCardWindowClass, wide(opts_.title).c_str(), style, 0, 0, opts_.width, opts_.height,
                              nullptr, nullptr, inst, this);
  if (!hwnd) {
    why = "cannot create the window (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  ui_->attach(hwnd, kMsgRunQueued);
  BOOL dark = opts_.darkTheme ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &dark, sizeof dark);

  int w = std::clamp(opts_.width, opts_.minWidth, std::max(opts_.minWidth, opts_.maxWidth));
  int h = std::clamp(opts_.height, opts_.minHeight, std::max(opts_.minHeight, opts_.maxHeight));
  opts_.width = w;
  opts_.height = h;
  centre();
  if (!opts_.startHidden) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
  }
  return true;
}

int WebView2Shell::dpi() const {
  HWND h = hwnd_.load();
  UINT d = h ? GetDpiForWindow(h) : 0;
  return d ? static_cast<int>(d) : kBaseDpi;
}

void WebView2Shell::fail(std::string why) {
  logf("webview2: %s", why.c_str());
  if (error_.empty()) error_ = std::move(why);
  if (HWND h = hwnd_.load()) PostMessageW(h, WM_CLOSE, 0, 0);
}

void WebView2Shell::onEnvironment(HRESULT hr, ICoreWebView2Environment* env) {
  if (FAILED(hr) || !env) {
    fail("the WebView2 environment could not be created (" + hex(hr) + ")");
    return;
  }
  env_ = ComPtr<ICoreWebView2Environment>::retain(env).as<ICoreWebView2Environment>(IID_ICoreWebView2Environment);
  if (!env_) env_ = ComPtr<ICoreWebView2Environment>::retain(env);
  HWND h = hwnd_.load();
  if (!h) return;
  auto done = ControllerDone::make("webview2 controller", [this](HRESULT hr2, ICoreWebView2Controller* c) {
    onController(hr2, c);
    return S_OK;
  });
  hr = env_->CreateCoreWebView2Controller(h, done.get());
  if (FAILED(hr)) fail("the web view could not be created (" + hex(hr) + ")");
}

void WebView2Shell::onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (hr == E_ABORT) return;  // the window went away first
  if (FAILED(hr) || !controller) {
    fail("the web view could not be created (" + hex(hr) + ")");
    return;
  }
  if (!hwnd_.load()) return;
  controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
  controller_->get_CoreWebView2(webview_.put());
  if (!webview_) {
    fail("the web view has no page");
    return;
  }
  configure();
}

void WebView2Shell::configure() {
  if (auto c2 = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    // Only fully opaque or fully transparent is accepted.
    COREWEBVIEW2_COLOR bg{static_cast<BYTE>(opts_.bgA == 0 ? 0 : 255), opts_.bgR, opts_.bgG, opts_.bgB};
    c2->put_DefaultBackgroundColor(bg);
  }
  fitWebView();

  ComPtr<ICoreWebView2Settings> settings;
  webview_->get_Settings(settings.put());
  if (settings) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    if (auto s3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
      s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    if (auto s5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) s5->put_IsPinchZoomEnabled(TRUE);
    if (auto s6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
      s6->put_IsSwipeNavigationEnabled(FALSE);
  }

  const std::string origin = kAppOrigin;
  webview_->add_NavigationStarting(
      NavigationStarting::make("navigation",
                               [origin](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                 LPWSTR raw = nullptr;
                                 args->get_Uri(&raw);
                                 std::string uri = utf8(takeCoString(raw));
                                 if (!atOrigin(uri, origin)) {
                                   logf("webview2: navigation to another origin cancelled");
                                   args->put_Cancel(TRUE);
                                 }
                                 return S_OK;
                               })
          .get(),
      &tokNavigation_);
  webview_->add_NewWindowRequested(
      NewWindowRequested::make("new window",
                               [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                 // Handled without a new web view: nothing opens.
                                 args->put_Handled(TRUE);
                                 return S_OK;
                               })
          .get(),
      &tokNewWindow_);
  webview_->add_ProcessFailed(
      ProcessFailed::make("process failed",
                          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                            args->get_ProcessFailedKind(&kind);
                            logf("webview2: process failed (kind %d)", static_cast<int>(kind));
                            if ((kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                                 kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) &&
                                webview_)
                              webview_->Reload();
                            return S_OK;
                          })
          .get(),
      &tokFailed_);
  webview_->add_WebMessageReceived(
      MessageReceived::make("web message",
                            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                              onWebMessage(args);
                              return S_OK;
                            })
          .get(),
      &tokMessage_);
  std::wstring filter = wide(origin) + L"/*";
  webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview_->add_WebResourceRequested(
      ResourceRequested::make("web resource",
                              [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                onResource(args);
                                return S_OK;
                              })
          .get(),
      &tokResource_);

  // The runtime must be in place before the page's first script runs, so
  // the page is opened only once it is registered.
  std::wstring start = wide(origin) + L"/";
  webview_->AddScriptToExecuteOnDocumentCreated(wide(kRuntimeScript).c_str(),
                                                ScriptAdded::make("runtime script", [this, start](HRESULT hr, LPCWSTR) {
                                                  if (FAILED(hr)) logf("webview2: runtime script refused (%s)", hex(hr).c_str());
                                                  if (webview_) webview_->Navigate(start.c_str());
                                                  return S_OK;
                                                }).get());
  controller_->put_IsVisible(TRUE);
}

void WebView2Shell::fitWebView() {
  HWND h = hwnd_.load();
  if (!controller_ || !h) return;
  RECT rc{};
  GetClientRect(h, &rc);
  controller_->put_Bounds(rc);
}

void WebView2Shell::closeWebView() {
  if (webview_) {
    webview_->remove_WebMessageReceived(tokMessage_);
    webview_->remove_WebResourceRequested(tokResource_);
    webview_->remove_NavigationStarting(tokNavigation_);
    webview_->remove_NewWindowRequested(tokNewWindow_);
    webview_->remove_ProcessFailed(tokFailed_);
  }
  webview_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
}

void WebView2Shell::onResource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> req;
  args->get_Request(req.put());
  if (!req || !env_) return;
  LPWSTR rawUri = nullptr, rawMethod = nullptr;
  req->get_Uri(&rawUri);
  req->get_Method(&rawMethod);
  std::string uri = utf8(takeCoString(rawUri));
  std::wstring method = takeCoString(rawMethod);
  if (!atOrigin(uri, kAppOrigin)) return;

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
  if (resp) args->put_Response(resp.get());
}

void WebView2Shell::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  std::string source = utf8(takeCoString(raw));
  if (!atOrigin(source, kAppOrigin)) {
    logf("webview2: message from another origin ignored");
    return;
  }
  std::string text;
  raw = nullptr;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&raw)) && raw) {
    text = utf8(takeCoString(raw));
  } else {
    raw = nullptr;
    args->get_WebMessageAsJson(&raw);
    text = utf8(takeCoString(raw));
  }
  PageMessage m = parsePageMessage(text);
  switch (m.kind) {
    case PageMessage::Kind::Call:
      startCall(m.call.id, std::move(m.call.method), std::move(m.call.argsJson));
      break;
    case PageMessage::Kind::BadCall:
      sendToPage(replyMessage(m.call.id, CallResult{false, "", m.error}));
      break;
    case PageMessage::Kind::Drag:
      startDrag();
      break;
    case PageMessage::Kind::Ignore:
      break;
  }
}

void WebView2Shell::startCall(CallId id, std::string method, std::string argsJson) {
  auto ui = ui_;
  auto dispatch = dispatch_;
  ui->workerStarted();
  std::thread([this, ui, dispatch, id, method = std::move(method), argsJson = std::move(argsJson)] {
    CallResult r;
    try {
      if (dispatch && *dispatch) {
        r = (*dispatch)(method, argsJson);
      } else {
        r = CallResult{false, "", "no such method: " + method};
      }
    } catch (const std::exception& e) {
      logf("panic in bound method %s: %s", method.c_str(), e.what());
      r = CallResult{false, "", e.what()};
    } catch (...) {
      logf("panic in bound method %s: unknown fault", method.c_str());
      r = CallResult{false, "", "internal error"};
    }
    std::string reply = replyMessage(id, r);
    // Runs only while the window (and so this shell) is alive.
    ui->post([this, reply = std::move(reply)] { sendToPage(reply); });
    ui->workerDone();
  }).detach();
}

void WebView2Shell::sendToPage(const std::string& json) {
  if (!webview_) return;
  webview_->PostWebMessageAsJson(wide(json).c_str());
}

void WebView2Shell::startDrag() {
  HWND h = hwnd_.load();
  if (!h || IsZoomed(h)) return;
  POINT pt{};
  GetCursorPos(&pt);
  ReleaseCapture();
  PostMessageW(h, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
}

// --- operations callable from any thread -------------------------------------

void WebView2Shell::quit() {
  if (HWND h = hwnd_.load()) PostMessageW(h, WM_CLOSE, 0, 0);
}

void WebView2Shell::size(int& w, int& h) {
  w = h = 0;
  HWND hw = hwnd_.load();
  RECT rc{};
  if (!hw || !GetWindowRect(hw, &rc)) return;
  int d = dpi();
  w = MulDiv(rc.right - rc.left, kBaseDpi, d);
  h = MulDiv(rc.bottom - rc.top, kBaseDpi, d);
}

void WebView2Shell::setSize(int w, int h) {
  HWND hw = hwnd_.load();
  if (!hw) return;
  w = std::clamp(w, opts_.minWidth, std::max(opts_.minWidth, opts_.maxWidth));
  h = std::clamp(h, opts_.minHeight, std::max(opts_.minHeight, opts_.maxHeight));
  int d = dpi();
  SetWindowPos(hw, nullptr, 0, 0, scale(w, d), scale(h, d), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebView2Shell::position(int& x, int& y) {
  x = y = 0;
  HWND hw = hwnd_.load();
  RECT rc{};
  if (!hw || !GetWindowRect(hw, &rc)) return;
  x = rc.left;
  y = rc.top;
}

bool WebView2Shell::minimised() {
  HWND hw = hwnd_.load();
  return hw && IsIconic(hw);
}

void WebView2Shell::unminimise() {
  HWND hw = hwnd_.load();
  if (hw && IsIconic(hw)) ShowWindow(hw, SW_RESTORE);
}

void WebView2Shell::show() {
  HWND hw = hwnd_.load();
  if (!hw) return;
  ShowWindow(hw, SW_SHOW);
  SetForegroundWindow(hw);
}

void WebView2Shell::centre() {
  HWND hw = hwnd_.load();
  if (!hw) return;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(hw, MONITOR_DEFAULTTONEAREST), &mi)) return;
  int d = dpi();
  RECT cur{};
  GetWindowRect(hw, &cur);
  int w = cur.right - cur.left, h = cur.bottom - cur.top;
  if (!IsWindowVisible(hw)) {  // first placement: the size from the options
    w = scale(opts_.width, d);
    h = scale(opts_.height, d);
  }
  RECT r = centredIn(mi.rcWork, w, h);
  SetWindowPos(hw, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebView2Shell::emit(const std::string& event, const std::string& payloadJson) {
  auto msg = eventMessage(event, payloadJson);
  if (!msg) {
    logf("webview2: event %s dropped: its payload is not JSON", event.c_str());
    return;
  }
  ui_->post([this, m = std::move(*msg)] { sendToPage(m); });
}

// --- window procedure --------------------------------------------------------

LRESULT CALLBACK WebView2Shell::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* self = static_cast<WebView2Shell*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_.store(hwnd);
  }
  auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(hwnd, msg, wp, lp);
}

LRESULT WebView2Shell::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    switch (msg) {
      case kMsgRunQueued:
        ui_->drain();
        return 0;
      case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        int d = dpi();
        mm->ptMinTrackSize = POINT{scale(opts_.minWidth, d), scale(opts_.minHeight, d)};
        mm->ptMaxTrackSize = POINT{scale(opts_.maxWidth, d), scale(opts_.maxHeight, d)};
        return 0;
      }
      case WM_WINDOWPOSCHANGING: {
        // Programmatic resizes are held to the same limits as the user's.
        auto* wp2 = reinterpret_cast<WINDOWPOS*>(lp);
        // Minimising parks the window far off-screen at the caption's size; that is not ours to hold.
        constexpr int kMinimisedPark = -32000;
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
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        if (controller_) {
          controller_->put_IsVisible(wp == SIZE_MINIMIZED ? FALSE : TRUE);
          if (wp != SIZE_MINIMIZED) fitWebView();
        }
        return 0;
      case WM_MOVE:
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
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
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace dp::wv2

namespace dp {
std::unique_ptr<WindowShell> makeShell() { return std::make_unique<wv2::WebView2Shell>(); }
}  // namespace dp
