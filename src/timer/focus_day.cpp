/*
 * Turns civil dates and "YYYY-MM-DD" text into day numbers and back, and keeps per-day focus
 * totals by crediting or debiting spans of milliseconds that end at a local time, split at each
 * local midnight they cross. FocusTracker remembers the cumulative work time and completed count
 * it has already credited, so each observe passes on only the difference since the last look, or
 * takes time back when the tally shrinks.
 */
#include "timer/focus_day.h"

#include <algorithm>
#include <cstdio>

namespace dp {

// The well-known days-from-civil arithmetic on 400-year eras.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day last, so the day-of-year step needs no leap
  // test; traced, 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 584388+135080-719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string dayText(std::int64_t day) {
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

bool dayFromText(std::string_view s, std::int64_t& day) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto num = [&](std::size_t from, std::size_t n, unsigned& out) {
    out = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
  };
  unsigned y = 0, m = 0, d = 0;
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
  if (m < 1 || m > 12 || d < 1) return false;
  const std::int64_t z = daysFromCivil(y, m, d);
  std::int64_t y2 = 0;
  unsigned m2 = 0, d2 = 0;
  civilFromDays(z, y2, m2, d2);
  // Only four digits reach daysFromCivil, so the year stays within 0..9999.
  if (y2 != y || m2 != m || d2 != d) return false;  // 2026-02-30 and the like
  day = z;
  return true;
}

void creditFocus(DayTotals& days, std::int64_t endLocalMs, std::int64_t ms) {
  if (ms <= 0) return;
  std::int64_t end = endLocalMs;
  std::int64_t left = ms;
  while (left > 0) {
    // Example: a span of 1,200,000 ms ending at 172,800,000+600,000 puts 600,000 on day 2, then
    // ends at 172,800,000, where dayOf(172,799,999) is day 1 and takes the other 600,000.
    const std::int64_t day = dayOf(end - 1);  // a stretch ending at midnight belongs to the day before
    const std::int64_t dayStart = day * kMsPerDay;
    const std::int64_t part = std::min(left, end - dayStart);
    // The entry is made even when the day is already at its cap.
    std::int64_t& f = days[day].focusMs;
    f = std::min(kDayFocusCapMs, f + part);
    left -= part;
    end -= part;
  }
}

void debitFocus(DayTotals& days, std::int64_t endLocalMs, std::int64_t ms) {
  std::int64_t end = endLocalMs;
  std::int64_t left = ms;
  while (left > 0) {
    const std::int64_t day = dayOf(end - 1);
    const std::int64_t part = std::min(left, end - day * kMsPerDay);
    auto it = days.find(day);
    // A day absent from the map still uses up its part of the span.
    if (it != days.end()) it->second.focusMs = std::max<std::int64_t>(0, it->second.focusMs - part);
    left -= part;
    end -= part;
  }
}

bool FocusTracker::observe(const FocusObservation& o, DayTotals& days) {
  if (o.workMs < workMs_) {
    // The take-back ran from where the tally now ends to where it ended at
    // the looks that credited it.
    const std::int64_t lost = workMs_ - o.workMs;
    // The lost time ended at workUntilMs+lost on the monotonic clock; e.g. monoMs 1000 s,
    // workUntilMs 900 s, lost 60 s puts its end 40 s before the look's local time.
    const std::int64_t endLocal = o.localMs - (o.monoMs - (o.workUntilMs + lost));
    debitFocus(days, endLocal, lost);
    workMs_ = o.workMs;
  }
  // Zero right after a take-back, since workMs_ was just lowered to o.workMs.
  const std::int64_t ran = std::max<std::int64_t>(0, o.workMs - workMs_);
  const std::int64_t done = std::max<std::int64_t>(0, o.completed - completed_);
  workMs_ = std::max(workMs_, o.workMs);
  completed_ = std::max(completed_, o.completed);
  // The work stopped counting at workUntilMs (a pause, or the interval's
  // end) when that came before the look: on the wall clock it ended then.
  const std::int64_t endLocal = o.localMs - std::max<std::int64_t>(0, o.monoMs - o.workUntilMs);
  creditFocus(days, endLocal, ran);
  if (done > 0) {
    // Completed intervals go on the local day where the credited stretch ended.
    std::int64_t& n = days[dayOf(endLocal - 1)].intervals;
    n = std::min(kDayIntervalsCap, n + std::min(done, kDayIntervalsCap));
  }
  return done > 0;
}

}  // namespace dp
