#pragma once
// The product's window shell: a frameless, always-on-top, per-monitor DPI
// aware card window that hosts the embedded page in WebView2.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "win32/handles.h"
#include "win32/save_dialog.h"
#include "shell/shell.h"
#include "webview/call_id.h"
#include "webview/webview2/com.h"
#include "webview/webview2/com_ptr.h"
#include "webview/webview2/drag.h"
#include "webview/webview2/loader.h"
#include "webview/webview2/recovery.h"

namespace dp::wv2 {

// The one origin the page lives at; nothing else may load in the web view.
inline constexpr char kAppOrigin[] = "https://duskpane.localhost";
inline constexpr wchar_t kCardWindowClass[] = L"DuskPane.Card";

inline constexpr wchar_t kRuntimeDownloadPage[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// Work handed to the UI thread from any other thread. Shared with worker
// threads, which may outlive the window (and then their work is dropped).
class UiQueue {
 public:
  void attach(HWND hwnd, UINT msg);
  void detach();
  // False when there is no window to run it any more.
  bool post(std::function<void()> fn);
  void drain();  // UI thread

  // Worker threads still running a bound method. Once closed, no new one
  // may start (workerStarted answers false): the program is going away.
  bool workerStarted();
  void workerDone();
  void closeWorkers();
  // True when every worker ended within `limit`.
  bool waitWorkers(std::chrono::milliseconds limit);
  int workersRunning();

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> work_;
  HWND hwnd_ = nullptr;
  UINT msg_ = 0;
  int workers_ = 0;
  bool closed_ = false;
};

class WebView2Shell final : public WindowShell {
 public:
  WebView2Shell();
  ~WebView2Shell() override;

  std::string run(const WindowOptions& opts) override;
  void quit() override;
  void size(int& w, int& h) override;
  void setSize(int w, int h) override;
  void position(int& x, int& y) override;
  bool minimised() override;
  void unminimise() override;
  void show() override;
  void hide() override;
  void centre() override;
  void emit(const std::string& event, const std::string& payloadJson) override;
  // On the calling worker thread: the card's UI thread and its web view go on.
  std::string chooseSavePath(const std::string& name) override { return saveFileDialog(hwnd_.load(), name); }

 private:
  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;

  bool createWindow(std::string& why);
  void fail(std::string why);  // UI thread: end the run with an error
  bool startEnvironment(std::string& why);
  bool createEnvironmentNow(unsigned gen, std::string& why);
  void onEnvironment(unsigned gen, HRESULT hr, ICoreWebView2Environment* env);
  void createController(unsigned gen);
  void onController(unsigned gen, HRESULT hr, ICoreWebView2Controller* controller);
  void controllerFailed(HRESULT hr);
  bool configure(unsigned gen);
  void addSelfTestScript(unsigned gen);
  void openPage();
  bool setupOk(HRESULT hr, const char* step);  // false (and the run failing) when hr failed
  void onProcessFailed(unsigned gen, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void restartBrowser();
  void showPageError();  // the renderer keeps ending: the page stays closed, the card says why
  void paintPageError(HWND hwnd);
  void focusWebView();
  HRESULT fitWebView();
  void closeWebView();
  void finishShutdown();  // main thread, once: the window is gone, the App shuts down
  void onSelfTestReport(const std::string& text);
  void sendToPage(const std::string& json);  // UI thread
  void onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void onResource(ICoreWebView2WebResourceRequestedEventArgs* args);
  void startCall(CallId id, std::string method, std::string argsJson);
  void startDrag(const std::string& pointerType);
  int dpi() const;

  WindowOptions opts_;
  std::shared_ptr<UiQueue> ui_ = std::make_shared<UiQueue>();
  std::shared_ptr<std::function<CallResult(const std::string&, const std::string&)>> dispatch_;
  std::atomic<HWND> hwnd_{nullptr};
  Brush background_;
  std::string error_;
  bool startupCalled_ = false;
  bool shutdownDone_ = false;
  std::thread startupThread_;

  Runtime rt_;
  std::wstring dataFolder_;
  unsigned gen_ = 0;  // one per environment; callbacks of an older one are ignored
  int controllerAttempts_ = 0;
  RestartBudget restarts_;
  RestartBudget rendererReloads_;
  bool environmentRetried_ = false;  // the find-and-create was tried once more
  DWORD browserPid_ = 0;             // the browser process of the web view, once known
  bool endingSession_ = false;       // from WM_QUERYENDSESSION until an end called off
  bool browserGone_ = false;         // it ended while the session was ending
  std::string pageError_;            // shown on the card instead of the page
  HangEpisode hang_;

  // `--self-test`: the outcome, and the last state pushed (handed again to a page that listens late).
  bool selfTest_ = false;
  bool selfTestPassed_ = false;
  std::string selfTestFailure_;
  bool focusMoved_ = false;  // MoveFocus succeeded at least once
  bool gotFocus_ = false;    // the controller reported GotFocus
  std::string lastState_;

  ComPtr<ICoreWebView2Environment> env_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  EventRegistrationToken tokGotFocus_{}, tokMessage_{}, tokResource_{}, tokNavigation_{}, tokNewWindow_{}, tokFailed_{};
};

}  // namespace dp::wv2
