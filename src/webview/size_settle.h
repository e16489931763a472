#pragma once
// Lets a resize asked from another thread wait until the window has the new
// size. On X11 a resize goes to the window manager and lands a moment later,
// while the program's docking reads the window's rectangle right after
// asking (on Windows SetWindowPos has done it all by the time it returns):
// without the wait the card docks by its old size.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dp {

class SizeSettle {
 public:
  // The thread that runs the window's loop: it never waits on itself.
  void setUiThread() {
    std::lock_guard<std::mutex> lk(mu_);
    ui_ = std::this_thread::get_id();
  }
  // The size the window manager gave the window (its configure event).
  void seen(int w, int h) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      w_ = w;
      h_ = h;
    }
    cv_.notify_all();
  }
  // The window is going: nobody waits any more.
  void close() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Until the window has (w, h), it closes, or `bound` passes (a window that
  // is not shown may never report). Answers at once on the window's thread.
  void waitFor(int w, int h, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lk(mu_);
    if (ui_ == std::this_thread::get_id()) return;
    cv_.wait_for(lk, bound, [&] { return closed_ || (w_ == w && h_ == h); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id ui_;
  int w_ = 0, h_ = 0;
  bool closed_ = false;
};

}  // namespace dp
