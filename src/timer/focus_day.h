#pragma once
// Day accounting for the focus history: how much work time really ran on each
// local day, and how many work intervals ran to their end. Pure: the caller
// hands in clock readings, so every case plays as a table.
//
// Time that ran is measured on the monotonic clock, so changing the system
// clock neither adds nor removes focus; the wall clock only says which local
// day a stretch belongs to. A stretch that spans a local midnight is split.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace dp {

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil (proleptic Gregorian) date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d);
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);
// "2026-12-15"; strict on reading (four-digit year, real dates only).
std::string dayText(std::int64_t day);
bool dayFromText(std::string_view s, std::int64_t& day);

// Floor division by a day, also for times before 1970.
inline std::int64_t dayOf(std::int64_t localMs) {
  return localMs >= 0 ? localMs / kMsPerDay : -((-localMs + kMsPerDay - 1) / kMsPerDay);
}

struct DayTotal {
  std::int64_t focusMs = 0;    // work time that ran
  std::int64_t intervals = 0;  // work intervals that ran to their end
  bool operator==(const DayTotal&) const = default;
};
using DayTotals = std::map<std::int64_t, DayTotal>;  // by day number

// Credits `ms` of focus that ended at local time `endLocalMs` (milliseconds
// since 1970-01-01 00:00 on the local clock), split at the local midnights
// it spans. Nothing for ms <= 0.
void creditFocus(DayTotals& days, std::int64_t endLocalMs, std::int64_t ms);

// One look at the timer, taken after every change of its run state and on
// every tick.
struct FocusObservation {
  std::int64_t monoMs = 0;   // monotonic reading
  std::int64_t localMs = 0;  // local wall clock, as for creditFocus
  bool workRunning = false;  // phase "work" and running
  bool breakPhase = false;   // phase "break": only an expired work interval leads there
  std::int64_t leftMs = 0;   // time left in the phase
};

class FocusTracker {
 public:
  // Credits the work time that ran since the previous observation (never
  // more than was left then: a tick that notices an expiry late adds
  // nothing past the end) and counts an interval that reached its end, seen
  // either by the time that passed or by the break that followed it.
  // Answers true when one did.
  bool observe(const FocusObservation& o, DayTotals& days);

 private:
  bool have_ = false;
  bool workRunning_ = false;
  std::int64_t monoMs_ = 0;
  std::int64_t leftMs_ = 0;
};

}  // namespace dp
