/*
 * Reads --minute-ms from the arguments and, when the value lies in range, gives the model a clock
 * that runs faster by a whole factor.
 */
#include "app/test_minute.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "timer/pomodoro.h"

namespace dp {

namespace {
constexpr long long kMsPerMinute = 60'000;
constexpr long long kMinMinuteMs = 50;
}  // namespace

long long applyTestMinute(pomodoro& model, int argc, char** argv) {
  long long minuteMs = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    // The last occurrence wins. Text that is not a number gives 0, which falls outside the range
    // and leaves the clock alone.
    if (std::strcmp(argv[i], "--minute-ms") == 0) minuteMs = std::strtoll(argv[i + 1], nullptr, 10);
  }
  if (minuteMs < kMinMinuteMs || minuteMs >= kMsPerMinute) return 1;
  // Time since start runs faster by this factor; instants stay monotonic.
  const long long factor = kMsPerMinute / minuteMs;
  const Instant base = awakeNow();
  model.now = [base, factor] { return base + (awakeNow() - base) * factor; };
  logf("test clock: one minute lasts %lld ms", minuteMs);
  return factor;
}

}  // namespace dp
