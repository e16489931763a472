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
// The most focus one local day holds, in the file and in memory alike. A
// local day can see more than 24 hours of work (the clock set back an hour,
// or a wall clock stuck on one date through a long session), never this much
// from real use.
constexpr std::int64_t kDayFocusCapMs = 2 * kMsPerDay;
// Likewise the intervals completed in a day: one a minute, the shortest.
constexpr std::int64_t kDayIntervalsCap = kDayFocusCapMs / 60000;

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
// it spans; a day stops growing at kDayFocusCapMs. Nothing for ms <= 0.
void creditFocus(DayTotals& days, std::int64_t endLocalMs, std::int64_t ms);
// Takes back `ms` of focus credited up to local time `endLocalMs` (time the
// user turned out to be away), from the days it was credited on; a day
// never goes below zero.
void debitFocus(DayTotals& days, std::int64_t endLocalMs, std::int64_t ms);

// One look at the timer's work tally, taken after every change of its run
// state and on every tick. The work time is measured by the timer model at
// its own transitions, so the history only ever credits differences: what
// ran between two looks is exactly what the model counted between them.
struct FocusObservation {
  std::int64_t monoMs = 0;       // the model's reading for this look
  std::int64_t localMs = 0;      // local wall clock, as for creditFocus
  std::int64_t workMs = 0;       // work time that ran, all told, since the model was made
  std::int64_t workUntilMs = 0;  // the model's reading where that work time last grew
  std::int64_t completed = 0;    // work intervals that ran to their end, all told
};

class FocusTracker {
 public:
  // Credits the work time that ran since the previous look (the model's
  // tallies start at zero with the model), placed on the local days where it
  // ran, and counts the intervals completed meanwhile. Answers true when one
  // was. A tally smaller than the one credited has had time taken back (the
  // user was away): what it lost is taken off the days it was credited on,
  // the span that ends where the earlier looks saw it end.
  bool observe(const FocusObservation& o, DayTotals& days);
  // The work time credited so far, all told.
  std::int64_t credited() const { return workMs_; }

 private:
  std::int64_t workMs_ = 0;
  std::int64_t completed_ = 0;
};

}  // namespace dp
