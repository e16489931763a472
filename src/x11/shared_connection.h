#pragma once
// One X connection for the short questions several threads ask now and then
// (a window's title, the card's place, the work area): opened at first use,
// and again after a display that could not be opened; the lock keeps each
// caller's requests and replies together.
#include <memory>
#include <mutex>

#include "x11/xdisplay.h"

namespace dp::x11 {

class SharedConnection {
 public:
  // f(display) under the lock; `fallback` when no display can be opened.
  template <class R, class F>
  R with(R fallback, F&& f) {
    std::lock_guard<std::mutex> lk(mu_);
    if (!conn_ || !*conn_) conn_ = std::make_unique<Connection>();
    if (!*conn_) return fallback;
    return f(conn_->get());
  }

 private:
  std::mutex mu_;
  std::unique_ptr<Connection> conn_;
};

// The program's one shared connection.
SharedConnection& sharedConnection();

}  // namespace dp::x11
