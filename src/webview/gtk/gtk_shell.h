#pragma once
// The Linux program's window shell: a GTK 3 window holding a WebKitGTK 4.1
// web view that shows the embedded page from the program's own memory under
// the duskpane:// scheme. Every GTK call runs on the thread that called run();
// the operations of WindowShell may be called from any thread: the setters
// are queued to that thread, the getters read what the window last reported.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/assets.h"
#include "shell/shell.h"
#include "webview/call_id.h"
#include "webview/size_settle.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace dp::gtkhost {

inline constexpr char kScheme[] = "duskpane";
inline constexpr char kAppOrigin[] = "duskpane://app";

// Work handed to the GTK thread, in order, while the window lives; and the
// count of bound-method workers, so that none outlives the shell.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  void open();
  // Drops what is queued; later posts are refused.
  void close();
  bool post(std::function<void()> fn);
  void drain();

  void workerStarted();
  void workerDone();
  // True when every worker has ended within `limit`.
  bool waitWorkers(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> work_;
  bool open_ = false;
  bool scheduled_ = false;
  int workers_ = 0;
};

using AssetLookup = std::function<const Asset*(std::string_view path)>;

class GtkShell final : public WindowShell {
 public:
  // `assets` serves the page (the embedded one unless a test gives its own).
  explicit GtkShell(AssetLookup assets = findAsset);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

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
  // GTK's own file chooser (the desktop's portal where there is one), shown
  // by the GTK thread without waiting on it; the calling worker waits.
  std::string chooseSavePath(const std::string& suggestedName) override;

  // For tests: runs `fn` on the GTK thread with the window and its web view.
  bool onMainThread(std::function<void(GtkWidget* window, WebKitWebView* view)> fn);

 private:
  struct Signals;
  friend struct Signals;

  bool buildWindow();
  void onPageMessage(const std::string& text);
  void startCall(CallId id, std::string method, std::string argsJson);
  void deliver(const std::string& json);
  void startDrag();
  void centreNow();
  void applySize(int w, int h);
  void clampSize(int& w, int& h) const;
  void focusPage();

  AssetLookup assets_;
  WindowOptions opts_;
  std::shared_ptr<MainQueue> ui_ = std::make_shared<MainQueue>();
  std::shared_ptr<std::function<CallResult(const std::string&, const std::string&)>> dispatch_;
  std::thread startupThread_;

  // GTK thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  unsigned pressButton_ = 0;
  std::uint32_t pressTime_ = 0;
  int pressRootX_ = 0, pressRootY_ = 0;
  bool pressHeld_ = false;
  bool pageCalled_ = false;
  std::chrono::steady_clock::time_point started_;

  // What the window last reported (or was last asked to be), for any thread.
  std::atomic<int> w_{0}, h_{0};  // logical pixels
  // The scale the page's text is drawn at beyond the window's own (Xft.dpi
  // above 96 without GDK_SCALE: WebKit zooms the text, not the layout). The
  // window is that much larger than the card's logical size, so nothing is
  // cut; set once before any other thread starts.
  double textScale_ = 1.0;
  int scaled(int v) const;
  std::atomic<int> x_{0}, y_{0};  // root-window pixels
  std::atomic<bool> iconified_{false};
  SizeSettle settle_;  // setSize waits for the window manager to apply the size
};

}  // namespace dp::gtkhost
