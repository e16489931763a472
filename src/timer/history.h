#pragma once
// Today's focus and the days before it, kept in "duskpane-history.json" in the
// state folder (beside the preferences under Windows): per local day, the
// work time that really ran and the work intervals completed. Written whole
// through the same atomic write as the preferences, at an interval's end, at
// Stop and at exit; a year is kept.
//
// A file that is damaged or too large to be ours counts as empty. It is left
// alone (nothing truncates or patches it) until a good save replaces it whole.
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
// oldest first, compact. Decoding is all or nothing: false (and `out`
// untouched) for anything but that shape with real dates, each day once, and
// whole numbers from 0 up.
bool decodeHistory(std::string_view bytes, DayTotals& out);
std::string encodeHistory(const DayTotals& days);
// Drops the days older than a year before `today`.
void pruneHistory(DayTotals& days, std::int64_t today);

// The local wall clock in milliseconds since 1970-01-01 00:00 local time.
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

  // Takes the timer's run state from `look` (called under the history's
  // lock, so looks from several threads are taken and counted in one
  // order); true when a work interval reached its end since the last look.
  // The file is read before the first use.
  bool observe(const std::function<FocusObservation()>& look);
  // Writes the whole history (the last year) atomically.
  void save();
  DayTotal today();
  // The last n days up to today, oldest first, days without focus included.
  std::vector<DaySummary> lastDays(int n);

 private:
  void ensureLoadedLocked();
  std::string path() const;

  std::mutex saveMu_;  // before mu_
  std::mutex mu_;
  bool loaded_ = false;
  DayTotals days_;
  FocusTracker tracker_;
  std::string path_;
};

}  // namespace dp
