#pragma once
// Today's focus and the days before it, kept in "duskpane-history.json" beside
// the preferences: per local day, the work time that really ran and the work
// intervals completed. Written whole through the same atomic write as the
// preferences: at an interval's end, at Pause and Stop, about once a minute
// while work runs, and at exit.
//
// One bad day never costs the rest: each entry is checked on its own and the
// good ones are kept. A file that held anything that could not be kept (a bad
// entry, or no readable shape at all) is moved aside to
// "duskpane-history.json.bad" (one kept) before the first save replaces it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "timer/focus_day.h"

namespace dp {

constexpr const char* kHistoryName = "duskpane-history.json";
// A year of days is a few tens of kilobytes; anything this large is not ours.
constexpr std::size_t kHistoryMaxBytes = 256 * 1024;
// Today and the 365 days before it.
constexpr std::int64_t kHistoryKeepDays = 366;

std::string historyPath();

// {"days":[{"day":"2026-12-15","focusMs":5100000,"intervals":3},...]},
// oldest first, compact. False (and `out` untouched) when the bytes have no
// readable shape: not JSON, not an object with a "days" array, or too large.
// Otherwise each entry is kept when it is a real date (the first of a day
// seen twice) with whole numbers from 0 up and no more focus or intervals
// than a day holds; `dropped` counts the others.
bool decodeHistory(std::string_view bytes, DayTotals& out, std::size_t* dropped = nullptr);
// Writes what decodeHistory keeps: a day's focus is capped the same way.
std::string encodeHistory(const DayTotals& days);
// Keeps the newest kHistoryKeepDays stored days, and of those only the days
// within a year before `today` or before the newest stored day, whichever is
// earlier: a clock far ahead never empties the history.
void pruneHistory(DayTotals& days, std::int64_t today);

// A save comes once this much work is credited unsaved: a crash or a power
// cut costs at most about this much of today's focus.
constexpr std::int64_t kHistorySaveEveryMs = 60000;

// The local wall clock in milliseconds since 1970-01-01 00:00 local time,
// in the time zone as it is now (a zone changed while the program runs
// counts from the next call).
std::int64_t localNowMs();

struct DaySummary {
  std::int64_t day = 0;
  DayTotal total;
};

class FocusHistory {
 public:
  // Empty path: historyPath(), worked out anew at each load and save.
  explicit FocusHistory(std::string path = {});

  // Tests move the wall clock; the monotonic reading comes with each
  // observation.
  std::function<std::int64_t()> localNow = [] { return localNowMs(); };

  // Takes the timer's work tally from `look` (called under the history's
  // lock, so looks from several threads are taken and counted in one
  // order); true when a save is due: a work interval reached its end since
  // the last look, or kHistorySaveEveryMs of work credited wait unsaved.
  // The file is read before the first use.
  bool observe(const std::function<FocusObservation()>& look);
  // Writes the whole history (the last year) atomically.
  void save();
  DayTotal today();
  // The last n days up to today, oldest first, days without focus included.
  std::vector<DaySummary> lastDays(int n);
  // Days in a row up to today that met a goal of `goalMin` minutes
  // (timer/daily_goal.h says how they count); 0 while the goal is off.
  std::int64_t goalStreak(std::int64_t goalMin);

 private:
  void ensureLoadedLocked();
  std::string path() const;

  std::mutex saveMu_;  // before mu_
  std::mutex mu_;
  bool loaded_ = false;
  // The file as read held something that could not be kept: it goes aside
  // before the first save replaces it.
  bool moveAside_ = false;
  // Work credited since the last save.
  std::int64_t unsavedMs_ = 0;
  DayTotals days_;
  FocusTracker tracker_;
  std::string path_;
};

}  // namespace dp
