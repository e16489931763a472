/*
 * Reads `--minute-ms N` from the command line and, for N from 50 to 59999, makes pomo.now run
 * 60000 / N times faster than MonoClock from the moment of the call; N = 7000 gives a factor of 8
 * by integer division.
 */
#include "webview/pipe/test_minute.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "shell/globals.h"
#include "shell/log.h"

namespace dp::pipe {

namespace {
constexpr long long kMsPerMinute = 60'000;
constexpr long long kMinMinuteMs = 50;
}  // namespace

void applyTestMinute() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return;
  long long minuteMs = 0;
  // The last `--minute-ms` pair wins, and a value that is not a number reads as 0 and is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wcscmp(argv[i], L"--minute-ms") == 0) minuteMs = std::wcstoll(argv[i + 1], nullptr, 10);
  }
  LocalFree(argv);
  if (minuteMs < kMinMinuteMs || minuteMs >= kMsPerMinute) return;
  // Time since start runs faster by this factor; instants stay monotonic.
  const long long factor = kMsPerMinute / minuteMs;
  const Instant base = MonoClock::now();
  pomo.now = [base, factor] { return base + (MonoClock::now() - base) * factor; };
  logf("test clock: one minute lasts %lld ms", minuteMs);
}

}  // namespace dp::pipe
