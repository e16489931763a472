// The daily focus goal: the streak as the history gives it, the setting in
// the preferences file, and the State the App builds from both.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <map>
#include <string>

#include "app_fakes.h"
#include "testenv.h"
#include "timer/daily_goal.h"
#include "timer/history.h"
#include "timer/prefs.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMin = 60000;
const std::int64_t kToday = daysFromCivil(2026, 12, 16);

// Days by their distance from today (-1 is yesterday), with their focus.
DayTotals daysOf(const std::map<std::int64_t, std::int64_t>& focusMsByOffset) {
  DayTotals days;
  for (const auto& [offset, ms] : focusMsByOffset) days[kToday + offset] = DayTotal{ms, ms / (25 * kMin)};
  return days;
}

TEST(DailyGoal, StreakTable) {
  const std::int64_t h = 60 * kMin;
  struct Case {
    const char* name;
    std::map<std::int64_t, std::int64_t> days;
    std::int64_t goalMin;
    std::int64_t want;
  } cases[] = {
      {"off counts nothing", {{-2, 3 * h}, {-1, 3 * h}, {0, 3 * h}}, 0, 0},
      {"no history", {}, 60, 0},
      {"today not met yet does not break the run", {{-3, h}, {-2, 2 * h}, {-1, h}, {0, 30 * kMin}}, 60, 3},
      {"today joins once met", {{-2, h}, {-1, h}, {0, h}}, 60, 3},
      {"today alone", {{0, 90 * kMin}}, 60, 1},
      {"a day with no entry ends it", {{-4, h}, {-3, h}, {-1, h}}, 60, 1},
      {"yesterday missing: only today can count", {{-3, h}, {-2, h}, {0, h}}, 60, 1},
      {"a day short of the goal ends it", {{-3, h}, {-2, 59 * kMin}, {-1, h}}, 60, 1},
      {"an empty entry ends it", {{-3, h}, {-2, 0}, {-1, h}}, 60, 1},
      // Written while the clock stood ahead; now it is back.
      {"days after today are no part of it", {{-1, h}, {1, h}, {2, h}}, 60, 1},
      {"only days after today", {{1, h}, {2, h}}, 60, 0},
      // The card shows the focus to the nearest second.
      {"rounds up into the goal as the card shows it", {{-1, 30 * kMin - 500}}, 30, 1},
      {"just below the shown goal", {{-1, 30 * kMin - 501}}, 30, 0},
      // The goal as set now measures every day.
      {"a higher goal counts fewer days", {{-3, 3 * h}, {-2, 2 * h}, {-1, 3 * h}}, 150, 1},
      {"a lower goal counts more", {{-3, 3 * h}, {-2, 2 * h}, {-1, 3 * h}}, 120, 3},
      {"the most a goal asks", {{-1, 8 * h}, {0, 8 * h - kMin}}, 480, 1},
      {"a goal no setting makes", {{-1, 48 * h}, {0, 48 * h}}, INT64_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(goalStreak(daysOf(c.days), kToday, c.goalMin), c.want);
  }

  // A year of days met, as much as the file keeps, and today.
  DayTotals year;
  for (std::int64_t d = kToday - kHistoryKeepDays + 1; d <= kToday; ++d) year[d] = DayTotal{h, 2};
  EXPECT_EQ(goalStreak(year, kToday, 60), kHistoryKeepDays);
}

TEST(DailyGoal, TheSettingIsOffOrHalfAnHourToEightHours) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {-5, 0}, {INT64_MIN, 0}, {1, 30}, {29, 30}, {30, 30}, {90, 90}, {480, 480}, {481, 480}, {INT64_MAX, 480},
  };
  for (auto [asked, want] : cases) EXPECT_EQ(goalMinutesFrom(asked), want) << asked;
}

// Stored after the members before it; a file without it, or with a value no
// setting can make, keeps the goal off and spoils nothing else.
TEST(DailyGoal, StoredInThePreferencesAndReadBackOnlyWhenItIsOneTheSettingMakes) {
  dptest::ScopedLocalAppData env;
  const auto path = env.file("duskpane-prefs.json");
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"({"workMin":50})", 0},
      {R"({"workMin":50,"goalMin":90})", 90},
      {R"({"workMin":50,"GOALMIN":480})", 480},
      {R"({"workMin":50,"goalMin":20})", 0},
      {R"({"workMin":50,"goalMin":481})", 0},
      {R"({"workMin":50,"goalMin":-30})", 0},
      {R"({"workMin":50,"goalMin":"90"})", 0},
      {R"({"workMin":50,"goalMin":90.5})", 0},
      {R"({"workMin":50,"goalMin":null})", 0},
  };
  for (auto [bytes, want] : cases) {
    SCOPED_TRACE(bytes);
    dptest::writeFile(path, bytes);
    pomodoro m(pomodoro::LoadPrefs{});
    EXPECT_EQ(m.workMin, 50);
    EXPECT_EQ(m.goalMinutes(), want);
  }

  pomodoro m(pomodoro::LoadPrefs{});
  m.setGoalMinutes(150);
  const std::string bytes = dptest::readFile(path);
  EXPECT_NE(bytes.find(R"("chimeVolume":0.3,"goalMin":150)"), std::string::npos) << bytes;
  pomodoro again(pomodoro::LoadPrefs{});
  EXPECT_EQ(again.goalMinutes(), 150);
  again.setGoalMinutes(10);
  EXPECT_EQ(again.goalMinutes(), 30);
  again.setGoalMinutes(0);
  EXPECT_EQ(pomodoro(pomodoro::LoadPrefs{}).goalMinutes(), 0);
}

// The App: the streak comes from the history file, follows today's work the
// moment it meets the goal, and follows the local clock when it goes back.
TEST(DailyGoal, TheStateCarriesTheGoalAndTheStreakFromTheHistoryFile) {
  fake::Rig r(false);
  dptest::ScopedLocalAppData env;  // after the rig's own folder
  auto entry = [](std::int64_t offset, std::int64_t ms) {
    return R"({"day":")" + dayText(kToday + offset) + R"(","focusMs":)" + std::to_string(ms) + R"(,"intervals":2})";
  };
  dptest::writeFile(env.file(kHistoryName), R"({"days":[)" + entry(-3, 50 * kMin) + "," + entry(-2, 50 * kMin) + "," +
                                                entry(-1, 60 * kMin) + "]}");
  const Instant mono0 = r.clock.now();
  std::int64_t start = kToday * kMsPerDay + 9 * 60 * kMin;  // 09:00 today
  r.app.history.localNow = [&] {
    return start + std::chrono::duration_cast<std::chrono::milliseconds>(r.clock.now() - mono0).count();
  };
  r.app.startup(r.shell);

  State s = r.app.stateNow();
  EXPECT_EQ(s.GoalMin, 0);
  EXPECT_EQ(s.GoalStreak, 0);
  s = r.app.SetDailyGoal(45);
  EXPECT_EQ(s.GoalMin, 45);
  EXPECT_EQ(s.GoalStreak, 3) << "three days of the file, today not met yet";
  s = r.app.SetDailyGoal(55);
  EXPECT_EQ(s.GoalStreak, 1) << "measured again against the new goal";
  EXPECT_NE(stateJson(s).find(R"("goalMin":55,"goalStreak":1)"), std::string::npos);

  // Today's work reaches the goal: the streak grows at once, mid-interval.
  r.app.SetWorkMinutes(60);
  r.app.Start();
  r.clock.advance(54min);
  r.app.tick();
  EXPECT_EQ(r.app.stateNow().GoalStreak, 1);
  r.clock.advance(1min);
  r.app.tick();
  s = r.app.stateNow();
  EXPECT_EQ(s.TodayFocusSec, 55 * 60);
  EXPECT_EQ(s.GoalStreak, 2);
  r.app.Pause();

  // The clock is set back a day: yesterday's entry is today's, and the work
  // done on what is now tomorrow is no part of the streak.
  r.app.SetDailyGoal(45);
  EXPECT_EQ(r.app.stateNow().GoalStreak, 4);
  start -= kMsPerDay;
  EXPECT_EQ(r.app.stateNow().GoalStreak, 3);
  r.app.SetDailyGoal(0);
  EXPECT_EQ(r.app.stateNow().GoalStreak, 0);
  r.app.shutdown();
}

}  // namespace
}  // namespace dp
