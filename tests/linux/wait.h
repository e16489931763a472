#pragma once
// The Linux tests' one way of waiting: poll a condition until it holds or
// the bound runs out (never a fixed sleep).
#include <chrono>
#include <functional>
#include <thread>

namespace dptest {

inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace dptest
