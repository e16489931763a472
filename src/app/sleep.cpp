// Standby and hibernation: time asleep is time away, never focus, on both
// desktops alike. The timer's clock already stands still while the machine
// sleeps (base/clocks.h); here a running interval is paused as the machine
// goes to sleep, or at the first beat after a wake that nobody announced, so
// the card wakes up showing it paused rather than running on.
#include <exception>

#include "app/app.h"
#include "base/log.h"

namespace dp {

namespace {
// Two beats never lie this far apart on the sleep count without a sleep.
constexpr std::int64_t kSleepNoticeNs = 2'000'000'000;
}  // namespace

void App::pauseForSleep(const char* what, bool saveAlways) {
  // Counted like a page call, so shutdown waits for it before it saves.
  CallScope scope(*this);
  if (!scope) return;
  bool paused = false;
  {
    std::lock_guard<std::mutex> lk(runMu_);
    paused = model_.suspend();
    if (paused) applyRunningSize();
  }
  if (paused) logf("%s: the running interval is paused", what);
  // Before the machine sleeps: what ran is on the disk should it never wake.
  noteFocus(paused || saveAlways);
  emitState();
}

void App::onSuspend() {
  try {
    pauseForSleep("going to sleep", true);
  } catch (const std::exception& e) {
    logf("panic in onSuspend: %s", e.what());
  } catch (...) {
    logf("panic in onSuspend: %s", "unknown fault");
  }
}

void App::onResume() {
  try {
    pauseForSleep("woke from sleep", false);
  } catch (const std::exception& e) {
    logf("panic in onResume: %s", e.what());
  } catch (...) {
    logf("panic in onResume: %s", "unknown fault");
  }
}

void App::noticeSleep() {
  const std::int64_t now = sleptNs();
  const std::int64_t before = lastSleptNs_.exchange(now);
  if (before != INT64_MIN && now - before > kSleepNoticeNs) onResume();
}

}  // namespace dp
