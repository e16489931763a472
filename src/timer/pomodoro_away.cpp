// Away from the desk: a locked session or a long spell without input pauses
// running work. Time away is never progress and never focus: a lock pauses
// at once, an idle pause goes back to where the input stopped.
#include <algorithm>

#include "timer/pomodoro.h"

namespace dp {

namespace {

constexpr std::int64_t kNsPerMinute = 60'000'000'000;
// The desktop's idle count and our clock are read a moment apart and need
// not tick alike: a count this much short of the time since the user left
// means input came.
constexpr Duration kBackSlack = std::chrono::seconds(2);

Instant before(Instant t, Duration d) {
  std::int64_t r;
  if (__builtin_sub_overflow(t.time_since_epoch().count(), d.count(), &r)) return Instant::min();
  return Instant(Duration(r));
}

}  // namespace

void pomodoro::setPauseOnLock(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu);
    pauseOnLock = on;
  }
  save();
}

void pomodoro::setIdleMinutes(std::int64_t n) {
  {
    std::lock_guard<std::mutex> lk(mu);
    idleMin = n < kIdleMinMin ? 0 : std::min(n, kIdleMinMax);
  }
  save();
}

AwaySettings pomodoro::awaySettings() {
  std::lock_guard<std::mutex> lk(mu);
  return AwaySettings{pauseOnLock, idleMin};
}

bool pomodoro::sessionLocked(bool locked) {
  std::lock_guard<std::mutex> lk(mu);
  sessionIsLocked = locked;
  if (!locked || !pauseOnLock || !running || phase != "work") return false;
  const Instant t = now();
  // An interval whose end has come is the tick's to close, as completed.
  if (!(t < endsAt)) return false;
  if (runFrom < t) {
    workRan += t - runFrom;
    workRanUntil = t;
  }
  remaining = endsAt - t;
  running = false;
  awayWhy = AwayNotice::Why::Locked;
  return true;
}

bool pomodoro::idleFor(Duration idle) {
  std::lock_guard<std::mutex> lk(mu);
  if (idleMin <= 0 || !running || phase != "work") return false;
  if (idle < Duration(idleMin * kNsPerMinute)) return false;
  const Instant t = now();
  // The input stopped at t - idle; of this stretch nothing before its start
  // can be taken back (earlier stretches were paused, so not idle time).
  const Instant left = before(t, idle);
  const Instant cut = std::max(left, runFrom);
  // Gone only after the interval's end: it ran whole, and the tick ends it.
  if (!(cut < endsAt)) return false;
  if (runFrom < cut) {
    workRan += cut - runFrom;
    workRanUntil = cut;
  }
  remaining = endsAt - cut;
  running = false;
  awayWhy = AwayNotice::Why::Idle;
  awayFrom = left;
  awayReturned = false;
  return true;
}

bool pomodoro::backFromIdle(Duration idle) {
  std::lock_guard<std::mutex> lk(mu);
  if (awayWhy != AwayNotice::Why::Idle || awayReturned) return false;
  const Instant t = now();
  idle = std::clamp(idle, Duration(0), Duration::max() - kBackSlack);
  // Still away while the count goes on from where the user left.
  if (!(before(t, idle + kBackSlack) > awayFrom)) return false;
  awayBack = before(t, idle);
  awayReturned = true;
  return true;
}

bool pomodoro::awayPending() {
  std::lock_guard<std::mutex> lk(mu);
  return awayWhy == AwayNotice::Why::Idle && !awayReturned;
}

AwayNotice pomodoro::awayNotice() {
  std::lock_guard<std::mutex> lk(mu);
  AwayNotice n;
  n.why = awayWhy;
  if (awayWhy == AwayNotice::Why::Idle) {
    n.back = awayReturned;
    const Instant until = awayReturned ? awayBack : now();
    n.away = awayFrom < until ? until - awayFrom : Duration(0);
  }
  return n;
}

}  // namespace dp
