// Long breaks: which break follows which work interval, and the set that
// decides it.
#include <algorithm>
#include <limits>

#include "timer/focus_day.h"
#include "timer/history.h"
#include "timer/pomodoro.h"

namespace dp {

namespace {

constexpr std::int64_t kNsPerMinute = 60'000'000'000;

}  // namespace

std::int64_t localToday() { return dayOf(localNowMs()); }

bool pomodoro::workEndedLocked() {
  longBreak = false;
  if (longBreakEvery <= 0) {
    // Off: nothing is counted, so switching it on starts a set from nothing.
    setDone = 0;
    return false;
  }
  const std::int64_t day = today();
  // A set belongs to one day: the first interval to end after midnight (or
  // on the first day after a restart) begins a new one.
  if (day != setDay) setDone = 0;
  setDay = day;
  setDone = std::min(setDone + 1, kLongBreakEveryMax);
  // At least, not exactly: a set already past a length shortened mid-set
  // has its long break at once.
  longBreak = setDone >= longBreakEvery;
  return longBreak;
}

void pomodoro::breakEndedLocked() {
  if (longBreak) setDone = 0;
  longBreak = false;
}

Duration pomodoro::breakLengthLocked() const {
  const std::int64_t m = longBreak ? longBreakMin : breakMin;
  // A hand-edited file may hold a break far past what the setters allow.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / kNsPerMinute;
  return m > limit ? Duration::max() : Duration(std::max<std::int64_t>(m, 0) * kNsPerMinute);
}

void pomodoro::setLongBreakEvery(std::int64_t n) {
  {
    std::lock_guard<std::mutex> lk(mu);
    longBreakEvery = n < kLongBreakEveryMin ? 0 : std::min(n, kLongBreakEveryMax);
    if (longBreakEvery == 0 && !longBreak) setDone = 0;
  }
  save();
}

void pomodoro::setLongBreakMinutes(std::int64_t n) {
  {
    std::lock_guard<std::mutex> lk(mu);
    longBreakMin = std::clamp(n, kLongBreakMinMin, kLongBreakMinMax);
    // A paused long break resumes with the new length, as a paused break does.
    if (!running && phase == "break" && longBreak) remaining = Duration(0);
  }
  save();
}

LongBreakSet pomodoro::longBreakSet() {
  // Asked outside the lock: the local clock is a system call.
  const std::int64_t day = today();
  std::lock_guard<std::mutex> lk(mu);
  LongBreakSet s;
  s.every = longBreakEvery;
  s.minutes = longBreakMin;
  s.longBreak = longBreak;
  // A set of an earlier day is over; the long break at hand shows its full set.
  s.done = longBreak || setDay == day ? setDone : 0;
  return s;
}

}  // namespace dp
