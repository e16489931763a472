#include "timer/daily_goal.h"

#include <algorithm>

namespace dp {

std::int64_t goalMinutesFrom(std::int64_t minutes) {
  if (minutes <= 0) return 0;
  return std::clamp(minutes, kGoalMinMin, kGoalMinMax);
}

bool goalMet(const DayTotal& day, std::int64_t goalMin) {
  // No day holds more than two days of focus: a goal past that (none the
  // setting makes) is never met, and never overflows.
  if (goalMin <= 0 || goalMin > kDayFocusCapMs / 60000) return false;
  // Rounded to the second as the State carries today's focus.
  return (day.focusMs + 500) / 1000 >= goalMin * 60;
}

std::int64_t goalStreak(const DayTotals& days, std::int64_t today, std::int64_t goalMin) {
  if (goalMin <= 0) return 0;
  std::int64_t n = 0;
  // Back from yesterday. The history holds at most a year and a day, and a
  // day missing from it ends the run: this walks no further than it holds.
  auto it = days.lower_bound(today);
  for (std::int64_t d = today - 1; it != days.begin(); --d) {
    --it;
    if (it->first != d || !goalMet(it->second, goalMin)) break;
    ++n;
  }
  auto t = days.find(today);
  if (t != days.end() && goalMet(t->second, goalMin)) ++n;
  return n;
}

}  // namespace dp
