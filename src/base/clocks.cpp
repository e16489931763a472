/*
 * Reads clocks that separate time awake from time asleep. Windows uses the unbiased interrupt
 * time; elsewhere the monotonic and boot-time clocks are used.
 */
#include "base/clocks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace dp {

namespace {

#ifdef _WIN32
std::int64_t unbiasedNs() {
  ULONGLONG t = 0;  // 100 ns units
  if (!QueryUnbiasedInterruptTime(&t)) return 0;
  // Converts 100 ns units to ns.
  return static_cast<std::int64_t>(t) * 100;
}
#else
std::int64_t clockNs(clockid_t id) {
  timespec ts{};
  // A failed read gives 0 rather than an error.
  if (clock_gettime(id, &ts) != 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
#endif

}  // namespace

std::chrono::steady_clock::time_point awakeNow() {
#ifdef _WIN32
  // Probed once. When the call fails, every reading falls back to steady_clock.
  static const bool unbiased = [] {
    ULONGLONG t = 0;
    return QueryUnbiasedInterruptTime(&t) != FALSE;
  }();
  if (unbiased) return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(unbiasedNs()));
#endif
  return std::chrono::steady_clock::now();
}

std::int64_t sleptNs() {
#ifdef _WIN32
  const std::int64_t counter =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return counter - unbiasedNs();
#else
  // The boot-time clock counts suspends and the monotonic one does not, so the difference grows by
  // each sleep.
  return clockNs(CLOCK_BOOTTIME) - clockNs(CLOCK_MONOTONIC);
#endif
}

}  // namespace dp
