#pragma once
// The daily focus goal: minutes of focus a day the user aims for, and how
// many days in a row it was met. Pure: the days come from the focus history,
// the day number from the caller, so every case plays as a table.
//
// How the streak is counted:
// - It runs back from yesterday over whole local days; today joins it once
//   met, and a today not met yet does not break it (the day is not over).
// - A day with no entry in the history had no focus: it ends the streak.
// - Days after today (written while the clock stood ahead, before it went
//   back) are not part of it: the streak is about the days up to now.
// - The goal as set now is the measure for every day, the past ones too: the
//   history keeps focus, not the goal a day had, and the week's chart draws
//   the same one line. Changing the goal counts the streak again against it.
// - A day meets the goal when its focus, in whole seconds as the card shows
//   it, reaches the goal: the card never shows "30 m of 30 m" unmet.
#include <cstdint>

#include "timer/focus_day.h"

namespace dp {

// The goal in minutes: 0 is off, otherwise 30 minutes to 8 hours.
constexpr std::int64_t kGoalMinMin = 30, kGoalMinMax = 480;

// What a request for `minutes` sets: 0 or less is off; anything else is
// held to 30..480.
std::int64_t goalMinutesFrom(std::int64_t minutes);

// Whether a day with this much focus meets a goal of `goalMin` (never for
// a goal that is off).
bool goalMet(const DayTotal& day, std::int64_t goalMin);

// Days in a row up to `today` that met the goal (see above); 0 while the goal
// is off.
std::int64_t goalStreak(const DayTotals& days, std::int64_t today, std::int64_t goalMin);

}  // namespace dp
