#pragma once
// A signal given once that any number of threads can wait on; waiting after
// it was given returns at once.
#include <condition_variable>
#include <mutex>

namespace dp {

class OneShot {
 public:
  void signal() {
    {
      std::lock_guard<std::mutex> lk(m_);
      done_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return done_; });
  }
  bool signalled() {
    std::lock_guard<std::mutex> lk(m_);
    return done_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace dp
