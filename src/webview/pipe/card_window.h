#pragma once
// The card as a real native window: frameless, always on top, sized in
// device-independent pixels scaled by its monitor's DPI. The page itself is
// shown elsewhere (in a browser, by the harness); this window is what the
// desktop sees, so docking, the overlay's hole and the card lookup by title
// all act on it. Its operations may be called from any thread.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "shell/shell.h"
#include "webview/pipe/protocol.h"

namespace dp::pipe {

class CardWindow {
 public:
  CardWindow() = default;
  CardWindow(const CardWindow&) = delete;
  CardWindow& operator=(const CardWindow&) = delete;

  // Creates the window on the calling thread (which must run its message loop),
  // centred in its monitor's work area; "" or the reason it failed.
  // onPlace runs on the window's thread whenever its place may have changed.
  std::string create(const WindowOptions& opts, std::function<void()> onPlace);

  HWND hwnd() const { return hwnd_.load(); }
  WindowPlace place() const;

  void sizeDip(int& w, int& h) const;
  void setSizeDip(int w, int h);
  void position(int& x, int& y) const;
  bool minimised() const;
  void unminimise();
  void show();
  void hide();
  void centre();
  void close();
  // Moves by a distance in CSS pixels of the page (scaled like a size).
  void moveBy(double dx, double dy);
  // An empty region hides the window's pixels and lets clicks through while
  // its rectangle, z-order and title stay what the desktop sees.
  void setGhost(bool on);
  // Once the loop has ended: changes asked for afterwards are dropped.
  void stopTasks();

 private:
  struct Task;
  // Changes run on the window's own thread: a change made from another thread
  // makes the system send messages across threads, and Wine has been seen to
  // leave such a send unanswered until the window closed. The caller waits
  // for its change (bounded), so the next size query sees it.
  void onUiThread(std::function<void(HWND)> change);
  void runTasks() noexcept;
  static void centreNow(HWND hw);
  void moveNow(HWND hw, double dx, double dy);

  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept;
  int dpi() const;

  int minW_ = 0, minH_ = 0, maxW_ = 0, maxH_ = 0;
  std::atomic<HWND> hwnd_{nullptr};
  Brush background_;
  std::function<void()> onPlace_;
  std::mutex tasksMu_;
  std::vector<std::shared_ptr<Task>> tasks_;
  bool tasksStopped_ = false;
};

}  // namespace dp::pipe
