// A stand-in for the WebView2 runtime's client DLL, built from the host's own
// declarations. It records every call the host makes (one JSON line each, with
// whether it came on the UI thread) and plays a fixed script against the host:
// fetch the start document and its assets, exchange messages, try to leave the
// app's origin, open a window, crash the renderer, and finally call Quit.
// The record goes to the file named by DP_FAKE_WV2_LOG. DP_FAKE_WV2_SCRIPT picks
// another script:
//   idle          the start document, then nothing
//   quit          the start document, then Quit
//   calls         the messages of DP_FAKE_WV2_CALLS (a JSON array; an entry
//                 {"wait":ms} pauses), each on its own turn, then nothing
//   browser-exit  the browser process ends after each load, DP_FAKE_WV2_CRASHES
//                 times in all, then Quit
//   unresponsive  the renderer is reported hung three times, the page speaks,
//                 it is reported hung twice more, then Quit
// Document-created scripts "run" in the order they were added: a page that
// carries the host's self-test script after the runtime script plays the
// self-test's page half instead (before it, the script would find no
// runtime and report nothing). The page's own focus is what a real page would
// see: the host window in the foreground. DP_FAKE_WV2_BACKGROUND=1 hands the
// foreground to another window first, as a CI runner's console keeps it.
// The runtime's version is its folder's name; a version folder whose
// <version>.manifest is gone counts as removed by an update, and creating an
// environment from it fails with ERROR_PRODUCT_UNINSTALLED, as Microsoft
// documents. Each environment runs a stand-in browser process
// (DP_FAKE_WV2_BROWSER names the program, else none) that ends when the
// browser "exits". Commands from a test, posted to the message-only window
// titled with the version (class DuskPane.FakeWebView2.Later): WM_APP+1 with
// a process-failed kind (the browser ends, a renderer crashes), WM_APP+2
// takes the keyboard focus away from the card. DP_FAKE_WV2_FAIL="Name[=0xHRESULT],…" makes each named call
// fail once (E_FAIL unless a code is given). DP_FAKE_WV2_LOAD names a DLL the
// runtime loads by bare name as it starts.
#include <windows.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "webview/webview2/com.h"

using namespace dp::wv2;
using nlohmann::json;

namespace {

// Holds the thread that called the exported environment factory; record() compares each caller
// against it to fill the "ui" flag, and until that call it holds 0.
DWORD g_uiThread = 0;
// Serialises the open, write and close of each log line within this copy of the DLL, so lines from
// the UI thread and other callers do not interleave.
std::mutex g_logMu;

// Looks up the module that contains this function's own address, so each loaded copy of the DLL
// finds its own file rather than the host executable; the reference count is left unchanged, so
// nothing needs freeing.
HMODULE thisModule() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &m);
  return m;
}
// ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll -> ...\<version>
std::wstring versionFolder() {
  // Strips the last path component three times: for
  // C:\rt\121.0.1\EBWebView\x64\EmbeddedBrowserWebView.dll the file name, then x64, then EBWebView
  // go, leaving C:\rt\121.0.1.
  wchar_t path[MAX_PATH * 2] = L"";
  GetModuleFileNameW(thisModule(), path, MAX_PATH * 2);
  std::wstring p = path;
  for (int i = 0; i < 3; ++i) p = p.substr(0, p.find_last_of(L"\\/"));
  return p;
}
// Last component of that folder, e.g. 121.0.1; it serves as the message window's title, the logged
// version and the manifest's file name.
std::wstring versionName() {
  std::wstring f = versionFolder();
  return f.substr(f.find_last_of(L"\\/") + 1);
}

// Converts a null-terminated UTF-16 string; n counts the terminator, so the result is sized n-1,
// and null or empty input gives an empty string without calling the converter.
std::string utf8(const wchar_t* s) {
  if (!s || !*s) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}
// Converts by explicit length, so no terminator is counted and embedded nulls are kept; empty
// input returns early without calling the converter.
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}
// Out strings go to the host in CoTaskMemAlloc memory, the allocator COM uses for strings it hands
// across, so the host frees them with CoTaskMemFree; a failed allocation yields null.
LPWSTR coString(const std::string& s) {
  std::wstring w = wide(s);
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (p) memcpy(p, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  return p;
}
// Current time as a FILETIME count of 100-nanosecond intervals, packed into one 64-bit number so
// log lines can be ordered and spaced in time.
long long nowFt() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Appends one JSON line per call: the caller's fields plus "call", "ui" and "ft". The path is read
// from DP_FAKE_WV2_LOG on every call and the file is opened and closed for each line, so every
// line already written stays on disk if the host stops.
void record(const std::string& call, json extra = json::object()) {
  extra["call"] = call;
  extra["ui"] = GetCurrentThreadId() == g_uiThread;
  extra["ft"] = nowFt();
  std::lock_guard lk(g_logMu);
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"DP_FAKE_WV2_LOG", path, MAX_PATH * 2);
  // GetEnvironmentVariableW returns the size it would need, larger than the buffer, when the value
  // does not fit, so that case is treated like an unset variable and nothing is written.
  if (!n || n >= MAX_PATH * 2) return;
  FILE* f = _wfopen(path, L"ab");
  if (!f) return;
  // Invalid UTF-8 inside strings is replaced instead of making dump throw.
  std::string line = extra.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

// Uses one static buffer, converted to UTF-8 before returning, so the next call may reuse it;
// unset, empty or over-long values all give an empty string.
std::string envText(const wchar_t* name) {
  static wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (!n || n >= 32768) return {};
  return utf8(buf);
}

// DP_FAKE_WV2_FAIL: each named call fails the first time it is made.
std::set<std::string> g_failedOnce;
// Parses DP_FAKE_WV2_FAIL on every call. With "WebView.Navigate=0x80070002,Controller.put_Bounds"
// the first Navigate returns 0x80070002, the first put_Bounds returns E_FAIL, and every later call
// of either returns S_OK.
HRESULT failOnce(const std::string& call) {
  std::string failList = envText(L"DP_FAKE_WV2_FAIL");
  std::size_t pos = 0;
  // Walks the comma-separated entries; the first one whose name matches and has not fired yet
  // decides, and once a name is in g_failedOnce no entry of that name fires again.
  while (pos <= failList.size() && !failList.empty()) {
    std::size_t end = failList.find(',', pos);
    std::string entry = failList.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::string name = entry.substr(0, entry.find('='));
    HRESULT code = E_FAIL;
    // The text after '=' is read as hexadecimal, with or without a 0x prefix; a code that is not a
    // failure is still logged as "fail" and used up, but FAIL_ONCE then lets the call go on.
    if (entry.find('=') != std::string::npos)
      code = static_cast<HRESULT>(std::strtoul(entry.substr(entry.find('=') + 1).c_str(), nullptr, 16));
    if (name == call && !g_failedOnce.count(call)) {
      g_failedOnce.insert(call);
      char hr[16];
      std::snprintf(hr, sizeof hr, "0x%08lX", static_cast<unsigned long>(code));
      record("fail", json{{"step", call}, {"hr", hr}});
      return code;
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return S_OK;
}
// Returns the injected failure from the enclosing method before it stores anything, so a failed
// put leaves the old value in place.
#define FAIL_ONCE(name)                      \
  if (HRESULT f_ = failOnce(name); FAILED(f_)) \
    return f_;

// Hashes a response body by XOR-ing each byte into the state and multiplying by the FNV prime, as
// 64-bit FNV-1a does, printed as 16 hex digits so tests compare bodies without logging them.
std::string fnv64(const std::string& s) {
  unsigned long long h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", h);
  return b;
}

// Work run later on the UI thread, in order, through a message-only window.
class Later {
 public:
  // Creates the window once per DLL copy; later calls return early. As a message-only window it
  // never shows, yet it receives posted messages on the thread that created it, the one that
  // called the factory.
  void init() {
    if (hwnd_) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Later::proc;
    // Each copy of this DLL (one per runtime version) has a class of its own.
    wc.hInstance = thisModule();
    // Each copy's window gets versionName() as its title, so a test finds one copy's window by
    // this class and that title to send WM_APP+1 or WM_APP+2.
    wc.lpszClassName = L"DuskPane.FakeWebView2.Later";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, versionName().c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
  }
  // Zero delay appends to a FIFO and posts one WM_APP per item, so such items run in posting
  // order, one per message; a delay gets its own timer and runs from WM_TIMER, outside that order.
  void post(std::function<void()> fn, UINT delayMs = 0) {
    if (delayMs == 0) {
      queue_.push_back(std::move(fn));
      PostMessageW(hwnd_, WM_APP, 0, 0);
    } else {
      // Timer ids start at 101 and only grow, so a new delayed item never replaces a pending one.
      UINT_PTR id = ++nextTimer_;
      timers_[id] = std::move(fn);
      SetTimer(hwnd_, id, delayMs, nullptr);
    }
  }

 private:
  static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l);
  HWND hwnd_ = nullptr;
  std::deque<std::function<void()>> queue_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR nextTimer_ = 100;
};
// One per DLL copy; all work this copy posts runs on its window's thread.
Later g_later;

void runCommand(UINT m, WPARAM w);

// Each WM_APP runs the oldest queued item; each WM_TIMER kills its timer first, making it
// one-shot, then runs and forgets its item. Items are moved out before they run, so they can post
// further work safely.
LRESULT CALLBACK Later::proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Commands sent by a test: WM_APP+1 carries a process-failed kind in wParam.
  if (m == WM_APP + 1 || m == WM_APP + 2) {
    runCommand(m, w);
    return 0;
  }
  if (m == WM_APP) {
    if (!g_later.queue_.empty()) {
      auto fn = std::move(g_later.queue_.front());
      g_later.queue_.pop_front();
      fn();
    }
    return 0;
  }
  if (m == WM_TIMER) {
    KillTimer(h, w);
    auto it = g_later.timers_.find(w);
    if (it != g_later.timers_.end()) {
      auto fn = std::move(it->second);
      g_later.timers_.erase(it);
      fn();
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// IUnknown for our fake objects: answers the listed interface ids.
template <class Base>
class Obj : public Base {
 public:
  // Returns the same pointer for IUnknown and for every id answers() accepts, adding one reference
  // for the caller; any other id gets null and E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || answers(riid)) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  virtual ~Obj() = default;

 protected:
  virtual bool answers(REFIID riid) = 0;
  // Starts at one: the code that calls new holds that reference and releases it once it has handed
  // the object on, as fetch, the event helpers and the factory do.
  ULONG refs_ = 1;
};

// Marks a method the host is not expected to call: it logs "unexpected:" plus its name and returns
// E_NOTIMPL, so a test can spot such calls in the log.
#define UNUSED_SLOT(name) \
  HRESULT STDMETHODCALLTYPE name() override { record("unexpected:" #name); return E_NOTIMPL; }

// --- event args ----------------------------------------------------------------
class Request final : public Obj<ICoreWebView2WebResourceRequest> {
 public:
  // The request built by fetch(); only its URI and method can be read, and each read is logged.
  Request(std::string uri, std::string method) : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    record("Request.get_Uri");
    *out = coString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    record("Request.get_Method");
    *out = coString(method_);
    return S_OK;
  }
  UNUSED_SLOT(put_Uri)
  UNUSED_SLOT(put_Method)
  UNUSED_SLOT(get_Content)
  UNUSED_SLOT(put_Content)
  UNUSED_SLOT(get_Headers)

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2WebResourceRequest); }
  std::string uri_, method_;
};

class Response final : public Obj<ICoreWebView2WebResourceResponse> {
 public:
  // Filled by Environment::CreateWebResourceResponse and read back by fetch() after the handlers
  // ran; the interface's own getters and setters are not implemented.
  int status = 0;
  std::string reason, headers, body;
  bool hasBody = false;
  UNUSED_SLOT(get_Content)
  UNUSED_SLOT(put_Content)
  UNUSED_SLOT(get_Headers)
  UNUSED_SLOT(get_StatusCode)
  UNUSED_SLOT(put_StatusCode)
  UNUSED_SLOT(get_ReasonPhrase)
  UNUSED_SLOT(put_ReasonPhrase)

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2WebResourceResponse); }
};

class ResourceArgs final : public Obj<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // Takes over the caller's reference to the request, released in the destructor together with any
  // response put in.
  explicit ResourceArgs(ICoreWebView2WebResourceRequest* req) : req_(req) {}
  ~ResourceArgs() override {
    req_->Release();
    if (resp) resp->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    record("ResourceArgs.get_Request");
    req_->AddRef();
    *out = req_;
    return S_OK;
  }
  // The new response gets its reference before the old one is released, so putting the same
  // response twice keeps it alive; null clears it.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    record("ResourceArgs.put_Response");
    if (r) r->AddRef();
    if (resp) resp->Release();
    resp = static_cast<Response*>(r);  // only ours are ever handed in
    return S_OK;
  }
  UNUSED_SLOT(get_Response)
  UNUSED_SLOT(GetDeferral)
  UNUSED_SLOT(get_ResourceContext)
  Response* resp = nullptr;

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2WebResourceRequestedEventArgs); }
  ICoreWebView2WebResourceRequest* req_;
};

class MessageArgs final : public Obj<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    record("MessageArgs.get_Source");
    *out = coString(source_);
    return S_OK;
  }
  // Returns the text as a JSON string value, quoted and escaped: {"id":1} comes back as
  // "{\"id\":1}". TryGetWebMessageAsString gives the raw text.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    record("MessageArgs.get_WebMessageAsJson");
    *out = coString(json(text_).dump());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    record("MessageArgs.TryGetWebMessageAsString");
    *out = coString(text_);
    return S_OK;
  }

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2WebMessageReceivedEventArgs); }
  std::string source_, text_;
};

class NavigationArgs final : public Obj<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    record("NavigationArgs.get_Uri");
    *out = coString(uri_);
    return S_OK;
  }
  // navigate() reads cancel after all handlers ran, so the last put wins.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
    record("NavigationArgs.put_Cancel", {{"value", c}});
    cancel = c;
    return S_OK;
  }
  UNUSED_SLOT(get_IsUserInitiated)
  UNUSED_SLOT(get_IsRedirected)
  UNUSED_SLOT(get_RequestHeaders)
  UNUSED_SLOT(get_Cancel)
  UNUSED_SLOT(get_NavigationId)
  BOOL cancel = FALSE;

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2NavigationStartingEventArgs); }
  std::string uri_;
};

class NewWindowArgs final : public Obj<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  // openWindow() reads handled after all handlers ran.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
    record("NewWindowArgs.put_Handled", {{"value", h}});
    handled = h;
    return S_OK;
  }
  UNUSED_SLOT(get_Uri)
  UNUSED_SLOT(put_NewWindow)
  UNUSED_SLOT(get_NewWindow)
  UNUSED_SLOT(get_Handled)
  UNUSED_SLOT(get_IsUserInitiated)
  UNUSED_SLOT(GetDeferral)
  UNUSED_SLOT(get_WindowFeatures)
  BOOL handled = FALSE;

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2NewWindowRequestedEventArgs); }
};

class FailedArgs final : public Obj<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* k) override {
    record("FailedArgs.get_ProcessFailedKind");
    *k = kind_;
    return S_OK;
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2ProcessFailedEventArgs); }
};

// --- settings --------------------------------------------------------------------
class Settings final : public Obj<ICoreWebView2Settings6> {
 public:
// Each boolean setter logs its value and can be failed once under its "Settings.<name>" entry; the
// value itself is not stored.
#define PUT_BOOL(name)                                 \
  HRESULT STDMETHODCALLTYPE name(BOOL v) override {    \
    record("Settings." #name, {{"value", v}});         \
    FAIL_ONCE("Settings." #name)                       \
    return S_OK;                                       \
  }
  PUT_BOOL(put_IsStatusBarEnabled)
  PUT_BOOL(put_AreDevToolsEnabled)
  PUT_BOOL(put_AreDefaultContextMenusEnabled)
  PUT_BOOL(put_IsZoomControlEnabled)
  PUT_BOOL(put_AreBrowserAcceleratorKeysEnabled)
  PUT_BOOL(put_IsPinchZoomEnabled)
  PUT_BOOL(put_IsSwipeNavigationEnabled)
#undef PUT_BOOL
  UNUSED_SLOT(get_IsScriptEnabled)
  UNUSED_SLOT(put_IsScriptEnabled)
  UNUSED_SLOT(get_IsWebMessageEnabled)
  UNUSED_SLOT(put_IsWebMessageEnabled)
  UNUSED_SLOT(get_AreDefaultScriptDialogsEnabled)
  UNUSED_SLOT(put_AreDefaultScriptDialogsEnabled)
  UNUSED_SLOT(get_IsStatusBarEnabled)
  UNUSED_SLOT(get_AreDevToolsEnabled)
  UNUSED_SLOT(get_AreDefaultContextMenusEnabled)
  UNUSED_SLOT(get_AreHostObjectsAllowed)
  UNUSED_SLOT(put_AreHostObjectsAllowed)
  UNUSED_SLOT(get_IsZoomControlEnabled)
  UNUSED_SLOT(get_IsBuiltInErrorPageEnabled)
  UNUSED_SLOT(put_IsBuiltInErrorPageEnabled)
  UNUSED_SLOT(get_UserAgent)
  UNUSED_SLOT(put_UserAgent)
  UNUSED_SLOT(get_AreBrowserAcceleratorKeysEnabled)
  UNUSED_SLOT(get_IsPasswordAutosaveEnabled)
  UNUSED_SLOT(put_IsPasswordAutosaveEnabled)
  UNUSED_SLOT(get_IsGeneralAutofillEnabled)
  UNUSED_SLOT(put_IsGeneralAutofillEnabled)
  UNUSED_SLOT(get_IsPinchZoomEnabled)
  UNUSED_SLOT(get_IsSwipeNavigationEnabled)

 private:
  // Settings through Settings6 all resolve to this one object, so whichever of these versions the
  // host queries, its puts land here.
  bool answers(REFIID r) override {
    for (const GUID* g : {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                          &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6})
      if (IsEqualGUID(r, *g)) return true;
    return false;
  }
};

// --- the web view and its script -----------------------------------------------------
template <class H>
struct Handlers {
  // Keeps handlers by token in registration order; tokens start at 1 and are never reused, so
  // removing a stale or already removed token finds nothing and returns E_INVALIDARG.
  std::map<long long, H*> byToken;
  long long next = 1;
  // Takes a reference on the handler, which remove releases; a null handler or token gives
  // E_POINTER.
  HRESULT add(H* h, EventRegistrationToken* tok) {
    if (!h || !tok) return E_POINTER;
    h->AddRef();
    tok->value = next;
    byToken[next++] = h;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken tok) {
    auto it = byToken.find(tok.value);
    if (it == byToken.end()) return E_INVALIDARG;
    it->second->Release();
    byToken.erase(it);
    return S_OK;
  }
  template <class S, class A>
  void fire(S* sender, A* args) {
    // Iterates over a copy of the map, so a handler that removes itself during Invoke leaves the
    // loop intact, and the extra AddRef keeps it alive until its own call returns.
    auto copy = byToken;
    for (auto& [t, h] : copy) {
      h->AddRef();
      h->Invoke(sender, args);
      h->Release();
    }
  }
};

class WebView;
// Web view of the most recently created controller; runCommand fires test crashes on it.
WebView* g_webview = nullptr;
std::string g_origin;  // learnt from the first navigation

class WebView final : public Obj<ICoreWebView2> {
 public:
  // The web view holds the creator's reference; get_Settings hands out further ones.
  Settings* settings = new Settings();
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> onMessage;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> onResource;
  Handlers<ICoreWebView2NavigationStartingEventHandler> onNavigation;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> onNewWindow;
  Handlers<ICoreWebView2ProcessFailedEventHandler> onFailed;
  std::vector<std::string> filters;
  ICoreWebView2Environment* env = nullptr;
  // Every valid JSON message the host posted, in order; answeredId, waitThenQuit and the self-test
  // search it by "id".
  std::vector<json> replies;  // messages the host posted to the page
  // Set by the first Navigate, which learns the origin and starts the script; later navigations
  // are only logged.
  bool started = false;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    record("WebView.get_Settings");
    FAIL_ONCE("WebView.get_Settings")
    settings->AddRef();
    *out = settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    record("WebView.get_Source");
    *out = coString(g_origin + "/");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    record("WebView.add_NavigationStarting");
    FAIL_ONCE("WebView.add_NavigationStarting")
    return onNavigation.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    record("WebView.remove_NavigationStarting");
    return onNavigation.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    record("WebView.add_ProcessFailed");
    FAIL_ONCE("WebView.add_ProcessFailed")
    return onFailed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    record("WebView.remove_ProcessFailed");
    return onFailed.remove(t);
  }
  // Logs the script, then tracks the order of additions: the self-test script counts as a
  // self-test page only if the runtime script, recognised by its defineProperty on
  // window.duskpane, was added before it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    std::string text = utf8(script);
    record("WebView.AddScriptToExecuteOnDocumentCreated", {{"script", text}});
    FAIL_ONCE("WebView.AddScriptToExecuteOnDocumentCreated")
    // In the order added, as they will run in each new document.
    if (text.find("duskpane-self-test") != std::string::npos) {
      selfTestPage = runtimeAdded;
      record("page.selfTestScript", {{"afterRuntime", runtimeAdded}});
    } else if (text.find("defineProperty(window, 'duskpane'") != std::string::npos) {
      runtimeAdded = true;
    }
    // The completion is posted to the UI thread, never run inside this call; its HRESULT can be
    // failed once through the "runtime script" entry, and the id is "script-1" every time.
    if (h) {
      HRESULT done = failOnce("runtime script");
      h->AddRef();
      g_later.post([h, done] {
        h->Invoke(done, L"script-1");
        h->Release();
      });
    }
    return S_OK;
  }
  // Only logged: a reload neither replays the script nor fetches again.
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("WebView.Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    record("WebView.add_WebMessageReceived");
    FAIL_ONCE("WebView.add_WebMessageReceived")
    return onMessage.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    record("WebView.remove_WebMessageReceived");
    return onMessage.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    record("WebView.add_NewWindowRequested");
    FAIL_ONCE("WebView.add_NewWindowRequested")
    return onNewWindow.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    record("WebView.remove_NewWindowRequested");
    return onNewWindow.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    record("WebView.add_WebResourceRequested");
    FAIL_ONCE("WebView.add_WebResourceRequested")
    return onResource.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    record("WebView.remove_WebResourceRequested");
    return onResource.remove(t);
  }
  // fetch() matches on the URI alone; the resource context is logged but plays no part.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT ctx) override {
    record("WebView.AddWebResourceRequestedFilter", {{"uri", utf8(uri)}, {"context", static_cast<int>(ctx)}});
    FAIL_ONCE("WebView.AddWebResourceRequestedFilter")
    filters.push_back(utf8(uri));
    return S_OK;
  }
  UNUSED_SLOT(NavigateToString)
  UNUSED_SLOT(add_ContentLoading)
  UNUSED_SLOT(remove_ContentLoading)
  UNUSED_SLOT(add_SourceChanged)
  UNUSED_SLOT(remove_SourceChanged)
  UNUSED_SLOT(add_HistoryChanged)
  UNUSED_SLOT(remove_HistoryChanged)
  UNUSED_SLOT(add_NavigationCompleted)
  UNUSED_SLOT(remove_NavigationCompleted)
  UNUSED_SLOT(add_FrameNavigationStarting)
  UNUSED_SLOT(remove_FrameNavigationStarting)
  UNUSED_SLOT(add_FrameNavigationCompleted)
  UNUSED_SLOT(remove_FrameNavigationCompleted)
  UNUSED_SLOT(add_ScriptDialogOpening)
  UNUSED_SLOT(remove_ScriptDialogOpening)
  UNUSED_SLOT(add_PermissionRequested)
  UNUSED_SLOT(remove_PermissionRequested)
  UNUSED_SLOT(RemoveScriptToExecuteOnDocumentCreated)
  UNUSED_SLOT(ExecuteScript)
  UNUSED_SLOT(CapturePreview)
  UNUSED_SLOT(PostWebMessageAsString)
  UNUSED_SLOT(CallDevToolsProtocolMethod)
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) override;
  UNUSED_SLOT(get_CanGoBack)
  UNUSED_SLOT(get_CanGoForward)
  UNUSED_SLOT(GoBack)
  UNUSED_SLOT(GoForward)
  UNUSED_SLOT(GetDevToolsProtocolEventReceiver)
  UNUSED_SLOT(Stop)
  UNUSED_SLOT(add_DocumentTitleChanged)
  UNUSED_SLOT(remove_DocumentTitleChanged)
  UNUSED_SLOT(get_DocumentTitle)
  UNUSED_SLOT(AddHostObjectToScript)
  UNUSED_SLOT(RemoveHostObjectFromScript)
  UNUSED_SLOT(OpenDevToolsWindow)
  UNUSED_SLOT(add_ContainsFullScreenElementChanged)
  UNUSED_SLOT(remove_ContainsFullScreenElementChanged)
  UNUSED_SLOT(get_ContainsFullScreenElement)
  UNUSED_SLOT(RemoveWebResourceRequestedFilter)
  UNUSED_SLOT(add_WindowCloseRequested)
  UNUSED_SLOT(remove_WindowCloseRequested)

  // The page asks for a resource, as the browser would: only through a filter.
  void fetch(const std::string& uri) {
    bool filtered = false;
    for (const auto& f : filters) {
      std::string prefix = f.substr(0, f.find('*'));
      if (uri.compare(0, prefix.size(), prefix) == 0) filtered = true;
    }
    json rec{{"uri", uri}, {"filtered", filtered}};
    if (filtered) {
      auto* req = new Request(uri, "GET");
      auto* args = new ResourceArgs(req);
      onResource.fire(this, args);
      if (Response* r = args->resp) {
        rec["status"] = r->status;
        rec["headers"] = r->headers;
        rec["size"] = r->body.size();
        rec["fnv"] = fnv64(r->body);
        rec["hasBody"] = r->hasBody;
        // Keeps the body served for the start document so the default script can then fetch the
        // assets it names.
        if (uri == g_origin + "/") startDocument = r->body;
      }
      args->Release();
    }
    record("page.fetch", rec);
  }
  // Delivers the text from source to every WebMessageReceived handler; the host's answers come
  // back through PostWebMessageAsJson into replies.
  void message(const std::string& source, const std::string& text) {
    record("page.postMessage", {{"source", source}, {"text", text}});
    auto* args = new MessageArgs(source, text);
    onMessage.fire(this, args);
    args->Release();
  }
  // Any handler may cancel; the log shows whether the navigation would have gone ahead, and the
  // origin stays the same either way.
  void navigate(const std::string& uri) {
    auto* args = new NavigationArgs(uri);
    onNavigation.fire(this, args);
    record("page.navigate", {{"uri", uri}, {"cancelled", args->cancel != FALSE}});
    args->Release();
  }
  void openWindow() {
    auto* args = new NewWindowArgs();
    onNewWindow.fire(this, args);
    record("page.openWindow", {{"handled", args->handled != FALSE}});
    args->Release();
  }
  void crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  // Fires ProcessFailed with the kind at once without touching the browser; crash() first ends the
  // browser for a browser exit.
  void crashNow(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    record("page.crash", {{"kind", static_cast<int>(kind)}});
    auto* args = new FailedArgs(kind);
    onFailed.fire(this, args);
    args->Release();
  }
  void play();
  void playSelfTest(ULONGLONG deadline);
  // True once any reply with this id was posted, whether it carries a result or an error.
  bool answeredId(int id) const {
    for (const auto& r : replies)
      if (r.contains("id") && r["id"] == id) return true;
    return false;
  }
  // Set in AddScriptToExecuteOnDocumentCreated; makes play() run the self-test's page half.
  bool selfTestPage = false;
  bool runtimeAdded = false;
  void waitThenQuit(ULONGLONG deadline);
  bool sawState = false;
  // Empty until the start document has been fetched through a filter and answered with a response.
  std::string startDocument;

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2); }
};

// The assets a start document names: src="/x" and href="/x" (and "./x").
std::vector<std::string> linkedAssets(const std::string& html) {
  // Collects every src value first, then every href value, each scan from the document's start;
  // duplicates are kept and so fetched twice.
  std::vector<std::string> out;
  for (const char* attr : {"src=\"", "href=\""}) {
    std::size_t pos = 0;
    while ((pos = html.find(attr, pos)) != std::string::npos) {
      pos += strlen(attr);
      auto end = html.find('"', pos);
      if (end == std::string::npos) break;
      std::string v = html.substr(pos, end - pos);
      // "./app.js" becomes "/app.js".
      if (v.rfind("./", 0) == 0) v = v.substr(1);
      if (!v.empty() && v[0] == '/' && v.rfind("//", 0) != 0) out.push_back(v);
    }
  }
  return out;
}

// Per DLL copy: how often the browser-exit script has ended the browser; each new web view's first
// Navigate plays the script again.
int g_browserExits = 0;
bool g_focusMoved = false;  // MoveFocus reached the controller
HWND g_parent = nullptr;    // the host's window, as the controller's parent

// The stand-in browser process of this copy's environment.
HANDLE g_browser = nullptr;
DWORD g_browserPid = 0;
// Runs DP_FAKE_WV2_BROWSER with "--sleep 600000 --parent <this pid>", which in dll_probe waits up
// to 600 s and returns as soon as this process ends. If the variable is unset or the start fails,
// no browser runs and g_browserPid keeps its earlier value.
void startBrowser() {
  std::string exe = envText(L"DP_FAKE_WV2_BROWSER");
  if (exe.empty()) return;
  std::wstring cmd = L"\"" + wide(exe) + L"\" --sleep 600000 --parent " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
  CloseHandle(pi.hThread);
  g_browser = pi.hProcess;
  g_browserPid = pi.dwProcessId;
  // Shared with the copies of other versions in this process.
  SetEnvironmentVariableW(L"DP_FAKE_WV2_BROWSER_PID", std::to_wstring(g_browserPid).c_str());
  record("browser.start", {{"pid", g_browserPid}});
}
// A browser takes a moment to go once it is told to or has failed.
void endBrowserSoon() {
  // Clears g_browser at once, so a second call from Close or another crash does nothing; the
  // process is terminated 1.5 s later on the UI thread, and its handle is closed after waiting up
  // to 5 s.
  if (!g_browser) return;
  HANDLE h = std::exchange(g_browser, nullptr);
  g_later.post([h] {
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
  }, 1500);
}
// Whether the browser of an earlier environment (of any copy) still runs.
bool earlierBrowserRuns() {
  // Checks the pid that the browser most recently started by any copy in this process published; a
  // zero-timeout wait times out only while that process still runs. Unset, unopenable or ended all
  // give false.
  std::string pid = envText(L"DP_FAKE_WV2_BROWSER_PID");
  if (pid.empty()) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10)));
  if (!h) return false;
  bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return runs;
}

void WebView::crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) endBrowserSoon();
  crashNow(kind);
}

// WM_APP+2 clears the keyboard focus of this thread's windows; WM_APP+1 fires a crash of the kind
// in wParam, and is ignored before any controller exists.
void runCommand(UINT m, WPARAM w) {
  if (m == WM_APP + 2) {
    record("page.blur");
    SetFocus(nullptr);
    return;
  }
  if (g_webview) g_webview->crash(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(w));
}

// Runs once per web view, from its first Navigate. Every step is posted, so none runs inside
// Navigate; queued steps run one per message in order, and every script fetches the start document
// first.
void WebView::play() {
  std::string mode = envText(L"DP_FAKE_WV2_SCRIPT");
  // A self-test page takes precedence over DP_FAKE_WV2_SCRIPT.
  if (selfTestPage) {
    g_later.post([this] { fetch(g_origin + "/"); });
    playSelfTest(GetTickCount64() + 20000);
    return;
  }
  if (mode == "idle") {
    g_later.post([this] { fetch(g_origin + "/"); });
    return;
  }
  if (mode == "quit") {
    g_later.post([this] { fetch(g_origin + "/"); });
    g_later.post([this] { message(g_origin + "/", R"({"id":1,"method":"Quit","args":[]})"); });
    return;
  }
  if (mode == "calls") {
    g_later.post([this] { fetch(g_origin + "/"); });
    auto list = json::parse(envText(L"DP_FAKE_WV2_CALLS"), nullptr, false);
    if (!list.is_array()) return;
    // Each entry on its own turn; a wait delays all that follow.
    UINT at = 0;
    // Waits add up: [A, {"wait":50}, B, C] sends A through the queue, B after 50 ms and C after 70
    // ms, the 20 ms steps keeping timed entries in order.
    for (const auto& m : list) {
      if (m.is_object() && m.contains("wait")) {
        at += m["wait"].get<UINT>();
        continue;
      }
      std::string text = m.dump();
      g_later.post([this, text] { message(g_origin + "/", text); }, at ? at : 0);
      if (at) at += 20;  // keep the order of timed entries
    }
    return;
  }
  if (mode == "browser-exit") {
    // An unset or non-numeric DP_FAKE_WV2_CRASHES reads as 0, so the first load already quits;
    // with 2, the first two web views end the browser after their load and the third quits.
    int limit = std::atoi(envText(L"DP_FAKE_WV2_CRASHES").c_str());
    g_later.post([this] { fetch(g_origin + "/"); });
    if (g_browserExits < limit) {
      ++g_browserExits;
      g_later.post([this] { crash(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED); });
    } else {
      g_later.post([this] { message(g_origin + "/", R"({"id":1,"method":"Quit","args":[]})"); });
    }
    return;
  }
  // Order: three hang reports, GetState as id 1, two more hang reports, then Quit as id 2, each in
  // its own message.
  if (mode == "unresponsive") {
    g_later.post([this] { fetch(g_origin + "/"); });
    for (int i = 0; i < 3; ++i) g_later.post([this] { crash(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); });
    g_later.post([this] { message(g_origin + "/", R"({"id":1,"method":"GetState","args":[]})"); });
    for (int i = 0; i < 2; ++i) g_later.post([this] { crash(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); });
    g_later.post([this] { message(g_origin + "/", R"({"id":2,"method":"Quit","args":[]})"); });
    return;
  }
  // Fetches, messages and navigation, each on its own turn of the host's loop.
  g_later.post([this] {
    // The start document comes first so startDocument holds its body when its assets are listed;
    // then a missing file and a foreign URI, which no filter passes.
    fetch(g_origin + "/");
    for (const auto& path : linkedAssets(startDocument)) fetch(g_origin + path);
    fetch(g_origin + "/no-such-file.txt");
    fetch("https://elsewhere.example/tracker.js");
  });
  g_later.post([this] { message(g_origin + "/", R"({"id":1,"method":"GetState","args":[]})"); });
  // A Quit from a foreign origin, then one from a look-alike that merely begins with the app's
  // origin; the host must refuse both for the whole origin to count.
  g_later.post([this] { message("https://elsewhere.example/", R"({"id":2,"method":"Quit","args":[]})"); });
  g_later.post([this] { message(g_origin + ".elsewhere.example/", R"({"id":3,"method":"Quit","args":[]})"); });
  // Navigations to a foreign site, to the look-alike and to a page of the app's own origin; the
  // log shows which the host cancelled.
  g_later.post([this] { navigate("https://elsewhere.example/"); });
  g_later.post([this] { navigate(g_origin + ".elsewhere.example/"); });
  g_later.post([this] { navigate(g_origin + "/index.html"); });
  g_later.post([this] { openWindow(); });
  g_later.post([this] { crash(); });
  // GetState with object arguments as id 4, an unknown method as id 5, then Start as id 6, whose
  // state event waitThenQuit waits for.
  g_later.post([this] { message(g_origin + "/", R"({"id":4,"method":"GetState","args":{}})"); });
  g_later.post([this] { message(g_origin + "/", R"({"id":5,"method":"NoSuchMethod","args":[]})"); });
  g_later.post([this] { message(g_origin + "/", R"({"id":6,"method":"Start","args":[]})"); });
  // Called directly, not posted: its first check runs before any posted step, finds nothing ready
  // and reposts itself every 100 ms.
  waitThenQuit(GetTickCount64() + 15000);
}

// The self-test script's part: listen, call GetState, wait for its answer and
// a state event, then report what it saw. "Focus" here is what a real page
// would see: the host moved focus into the web view and the card is active.
void WebView::playSelfTest(ULONGLONG deadline) {
  // Both steps are queued ahead of the first poll, which comes 100 ms later.
  g_later.post([this] { message(g_origin + "/", R"({"selfTest":"listening"})"); });
  g_later.post([this] { message(g_origin + "/", R"({"id":1,"method":"GetState","args":[]})"); });
  // The poll holds a shared pointer to itself so each reposted run can post it again.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [this, deadline, poll] {
    bool ready = answeredId(1) && sawState;
    // Polls every 100 ms until GetState id 1 is answered and a state event arrived, or 20 s pass;
    // the report goes out either way.
    if (!ready && GetTickCount64() < deadline) {
      g_later.post(*poll, 100);
      return;
    }
    bool gotState = false;
    for (const auto& r : replies)
      if (r.contains("id") && r["id"] == 1 && r.contains("result") && r["result"].is_object()) gotState = true;
    // The window is made and brought to the foreground only at report time, and the log notes
    // whether it took the foreground.
    if (envText(L"DP_FAKE_WV2_BACKGROUND") == "1") {
      // The console a CI runner starts the program from keeps the foreground.
      HWND console = CreateWindowExW(0, L"STATIC", L"runner console", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                     100, nullptr, nullptr, nullptr, nullptr);
      SetForegroundWindow(console);
      record("page.background", {{"foreground", GetForegroundWindow() == console}});
    }
    // Focus counts only if the host called MoveFocus and the host window is the foreground window
    // when the report is made.
    const bool pageFocus = g_focusMoved && GetForegroundWindow() == g_parent;
    json report{{"getState", gotState}, {"stateEvent", sawState}, {"focus", pageFocus}};
    message(g_origin + "/", json{{"selfTest", report}}.dump());
  };
  g_later.post(*poll, 100);
}

// Quit once a state event came and the calls were answered, or give up.
void WebView::waitThenQuit(ULONGLONG deadline) {
  // Needs a state event and answers to ids 1, 4, 5 and 6; ids 2 and 3, sent from other origins,
  // are not waited for. On the deadline it logs page.timeout and sends Quit as id 7 anyway.
  auto answered = [this](int id) {
    for (const auto& r : replies)
      if (r.contains("id") && r["id"] == id) return true;
    return false;
  };
  bool ready = sawState && answered(1) && answered(4) && answered(5) && answered(6);
  if (ready || GetTickCount64() > deadline) {
    if (!ready) record("page.timeout");
    message(g_origin + "/", R"({"id":7,"method":"Quit","args":[]})");
    return;
  }
  g_later.post([this, deadline] { waitThenQuit(deadline); }, 100);
}

}  // namespace

namespace {

// Fails once under "WebView.Navigate" before learning anything, so a retried Navigate is still
// treated as the first.
HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  std::string u = utf8(uri);
  record("WebView.Navigate", {{"uri", u}});
  FAIL_ONCE("WebView.Navigate")
  if (!started) {
    started = true;
    // The origin is whatever the host opens first: scheme://host[:port].
    auto slash = u.find('/', u.find("://") + 3);
    g_origin = u.substr(0, slash);
    play();
  }
  return S_OK;
}

// Returns the pid of the browser this copy started, or 0 if it never started one.
HRESULT STDMETHODCALLTYPE WebView::get_BrowserProcessId(UINT32* pid) {
  record("WebView.get_BrowserProcessId");
  *pid = g_browserPid;
  return S_OK;
}

// Invalid JSON is logged as not valid and refused with E_INVALIDARG without joining replies; a
// message with "event":"state" sets sawState, the first one also logging page.firstState.
HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsJson(LPCWSTR text) {
  std::string t = utf8(text);
  auto j = json::parse(t, nullptr, false);
  record("WebView.PostWebMessageAsJson", {{"json", t}, {"valid", !j.is_discarded()}});
  if (j.is_discarded()) return E_INVALIDARG;
  if (j.contains("event") && j["event"] == "state") {
    if (!sawState) record("page.firstState");
    sawState = true;
  }
  replies.push_back(j);
  return S_OK;
}

class Controller final : public Obj<ICoreWebView2Controller2> {
 public:
  // Each controller makes a fresh web view and becomes the one runCommand and the focus check use,
  // replacing any earlier controller's.
  explicit Controller(HWND parent) : parent_(parent) {
    webview_ = new WebView();
    g_webview = webview_;
    g_parent = parent;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
    record("Controller.get_IsVisible");
    *v = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    record("Controller.put_IsVisible", {{"value", v}});
    FAIL_ONCE("Controller.put_IsVisible")
    visible_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
    record("Controller.get_Bounds");
    *r = bounds_;
    return S_OK;
  }
  // Logs whether the rectangle equals the parent's client area at this moment, then stores it
  // unless failed once.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    RECT client{};
    GetClientRect(parent_, &client);
    record("Controller.put_Bounds", {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom},
                                     {"matchesClient", EqualRect(&r, &client) != FALSE}});
    FAIL_ONCE("Controller.put_Bounds")
    bounds_ = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Controller.Close");
    endBrowserSoon();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    record("Controller.get_CoreWebView2");
    FAIL_ONCE("Controller.get_CoreWebView2")
    webview_->AddRef();
    *out = webview_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) override {
    record("Controller.get_DefaultBackgroundColor");
    *c = color_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    record("Controller.put_DefaultBackgroundColor", {{"a", c.A}, {"r", c.R}, {"g", c.G}, {"b", c.B}});
    FAIL_ONCE("Controller.put_DefaultBackgroundColor")
    color_ = c;
    return S_OK;
  }
  UNUSED_SLOT(get_ZoomFactor)
  UNUSED_SLOT(put_ZoomFactor)
  UNUSED_SLOT(add_ZoomFactorChanged)
  UNUSED_SLOT(remove_ZoomFactorChanged)
  UNUSED_SLOT(SetBoundsAndZoomFactor)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    // Logs whether the host window is this thread's active window, then notes for the self-test
    // that focus reached the web view.
    HWND active = GetActiveWindow();
    record("Controller.MoveFocus", {{"reason", static_cast<int>(reason)}, {"parentActive", active == parent_}});
    g_focusMoved = true;
    // The web view takes the focus and says so, unless told to stay silent.
    if (SUCCEEDED(failOnce("Controller.GotFocus"))) {
      // The extra reference keeps the controller alive until the posted GotFocus runs, whose args
      // are null; the "Controller.GotFocus" fail entry skips the event once instead.
      AddRef();
      g_later.post([this] {
        record("Controller.GotFocus");
        onGotFocus.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
        Release();
      });
    }
    return S_OK;
  }
  UNUSED_SLOT(add_MoveFocusRequested)
  UNUSED_SLOT(remove_MoveFocusRequested)
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override {
    record("Controller.add_GotFocus");
    FAIL_ONCE("Controller.add_GotFocus")
    return onGotFocus.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override {
    record("Controller.remove_GotFocus");
    return onGotFocus.remove(t);
  }
  UNUSED_SLOT(add_LostFocus)
  UNUSED_SLOT(remove_LostFocus)
  UNUSED_SLOT(add_AcceleratorKeyPressed)
  UNUSED_SLOT(remove_AcceleratorKeyPressed)
  UNUSED_SLOT(get_ParentWindow)
  UNUSED_SLOT(put_ParentWindow)

 private:
  bool answers(REFIID r) override {
    return IsEqualGUID(r, IID_ICoreWebView2Controller) || IsEqualGUID(r, IID_ICoreWebView2Controller2);
  }
  HWND parent_;
  WebView* webview_;
  Handlers<ICoreWebView2FocusChangedEventHandler> onGotFocus;

 public:
  WebView* webview() { return webview_; }

 private:
  // Visible until put otherwise; the bounds stay empty until put_Bounds succeeds.
  BOOL visible_ = TRUE;
  RECT bounds_{};
  COREWEBVIEW2_COLOR color_{255, 255, 255, 255};
};

class Environment final : public Obj<ICoreWebView2Environment> {
 public:
  // Logs whether the parent belongs to the UI thread, its title and styles, then answers later on
  // the UI thread: either with the failure injected for this step and a null controller, or with a
  // new controller whose web view points back to this environment.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    DWORD owner = GetWindowThreadProcessId(parent, nullptr);
    wchar_t title[128] = L"";
    GetWindowTextW(parent, title, 128);
    record("Environment.CreateCoreWebView2Controller",
           {{"parentOnUiThread", owner == g_uiThread}, {"title", utf8(title)},
            {"exStyle", static_cast<long long>(GetWindowLongPtrW(parent, GWL_EXSTYLE))},
            {"style", static_cast<long long>(GetWindowLongPtrW(parent, GWL_STYLE))}});
    if (!h) return E_POINTER;
    h->AddRef();
    if (HRESULT f = failOnce("Environment.CreateCoreWebView2Controller"); FAILED(f)) {
      g_later.post([h, f] {
        h->Invoke(f, nullptr);
        h->Release();
      });
      return S_OK;
    }
    g_later.post([this, parent, h] {
      auto* c = new Controller(parent);
      // A plain pointer: no reference is taken on the environment.
      c->webview()->env = this;
      h->Invoke(S_OK, c);
      h->Release();
      // Drops the creator's reference after Invoke, so the controller lives on only if the host
      // kept its own.
      c->Release();
    });
    return S_OK;
  }
  // Copies the whole stream, from its start, into body 4096 bytes at a time until a read fails or
  // returns nothing; hasBody tells a null stream from an empty one. The caller receives the
  // creator's reference.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    record("Environment.CreateWebResourceResponse", {{"status", status}});
    auto* r = new Response();
    r->status = status;
    r->reason = utf8(reason);
    r->headers = utf8(headers);
    if (content) {
      r->hasBody = true;
      LARGE_INTEGER zero{};
      content->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buf[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buf, sizeof buf, &got)) && got > 0) r->body.append(buf, got);
    }
    *out = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    record("Environment.get_BrowserVersionString");
    // The folder's name where it names a version (an Evergreen install).
    std::string name = utf8(versionName().c_str());
    // A name made only of digits and dots counts as a version; any other folder name gives a fixed
    // version string.
    bool isVersion = !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
    *out = coString(isVersion ? name : "120.0.2210.91");
    return S_OK;
  }
  UNUSED_SLOT(add_NewBrowserVersionAvailable)
  UNUSED_SLOT(remove_NewBrowserVersionAvailable)

 private:
  bool answers(REFIID r) override { return IsEqualGUID(r, IID_ICoreWebView2Environment); }
};

}  // namespace

// Records its arguments, then answers through the handler later on the UI thread; the call itself
// returns S_OK in every case but a null handler.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool unknown, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The calling thread becomes the UI thread for every later "ui" flag and owns the message-only
  // window created below.
  g_uiThread = GetCurrentThreadId();
  wchar_t udfAbs[MAX_PATH * 2] = L"";
  // The data folder is logged as an absolute path, or empty when none is given.
  if (userDataFolder) GetFullPathNameW(userDataFolder, MAX_PATH * 2, udfAbs, nullptr);
  // The host's AppUserModelID; null where the system cannot tell (Wine's is a stub).
  PWSTR appId = nullptr;
  // Stays JSON null when the process has no explicit AppUserModelID or the call fails.
  json app = nullptr;
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&appId)) && appId) {
    app = utf8(appId);
    CoTaskMemFree(appId);
  }
  // earlierBrowserRuns is checked before this environment starts its own browser, so only a
  // browser of an earlier environment can make it true.
  record("CreateWebViewEnvironmentWithOptionsInternal",
         {{"unknown", unknown}, {"runtimeType", runtimeType}, {"userDataFolder", utf8(udfAbs)},
          {"options", options != nullptr}, {"version", utf8(versionName().c_str())}, {"appId", app},
          {"earlierBrowserRuns", earlierBrowserRuns()}});
  if (!handler) return E_POINTER;
  // A runtime loads helpers of its own by bare name: DP_FAKE_WV2_LOAD names
  // one, loaded with the search the host left in place.
  if (std::string name = envText(L"DP_FAKE_WV2_LOAD"); !name.empty())
    record("runtime.loadLibrary", {{"name", name}, {"loaded", LoadLibraryW(wide(name).c_str()) != nullptr}});
  // Comes before any post, because both the failure and the success answers below go through this
  // window.
  g_later.init();
  handler->AddRef();
  // An update removed this version (its manifest is gone with its folder):
  // creation fails as Microsoft documents, ERROR_PRODUCT_UNINSTALLED.
  const std::wstring folder = versionFolder();
  const std::wstring name = versionName();
  // A version-named folder without its manifest counts as removed: 121.0.1 needs
  // 121.0.1\121.0.1.manifest. A folder name with any other character is never treated as removed.
  const bool removed = name.find_first_not_of(L"0123456789.") == std::wstring::npos &&
                       GetFileAttributesW((folder + L"\\" + name + L".manifest").c_str()) == INVALID_FILE_ATTRIBUTES;
  // A removed version takes precedence over the "Environment.create" fail entry, which then stays
  // unused.
  HRESULT fail = removed ? HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED) : failOnce("Environment.create");
  if (FAILED(fail)) {
    if (removed) record("environment.removed", {{"version", utf8(name.c_str())}});
    g_later.post([handler, fail] {
      handler->Invoke(fail, nullptr);
      handler->Release();
    });
    return S_OK;
  }
  // Only a successful creation starts a browser.
  startBrowser();
  g_later.post([handler] {
    auto* env = new Environment();
    handler->Invoke(S_OK, env);
    handler->Release();
    // After Invoke the environment lives on only through a reference the host kept.
    env->Release();
  });
  return S_OK;
}
