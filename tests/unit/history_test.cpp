// Today's focus: the day accounting, the history file and the App's use of
// them; the preferences of the shortcuts and of the dimming strength.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "app_fakes.h"
#include "testenv.h"
#include "timer/focus_day.h"
#include "timer/history.h"
#include "timer/prefs.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dp {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMin = 60000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kDay0 = 20000;  // a local day number (2024-10-04)

std::int64_t at(std::int64_t day, std::int64_t h, std::int64_t m) { return day * kMsPerDay + h * kHour + m * kMin; }

TEST(FocusDay, CivilDatesRoundTripAndRefuseNonDates) {
  EXPECT_EQ(dayText(0), "1970-01-01");
  EXPECT_EQ(dayText(daysFromCivil(2026, 12, 15)), "2026-12-15");
  EXPECT_EQ(dayText(daysFromCivil(2024, 2, 29)), "2024-02-29");
  std::int64_t d = 0;
  ASSERT_TRUE(dayFromText("2026-12-15", d));
  EXPECT_EQ(d, daysFromCivil(2026, 12, 15));
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-1-5", "26-01-05", "2026/01/05", "",
                          "2026-01-0x", "2026-04-31"}) {
    EXPECT_FALSE(dayFromText(bad, d)) << bad;
  }
  EXPECT_EQ(dayOf(-1), -1);
  EXPECT_EQ(dayOf(kMsPerDay), 1);
}

// Each case is the looks the App takes at the model's work tally (after
// Pause and Stop, at interval ends and on ticks), with the model's reading
// and the wall clock as they were then.
struct Look {
  std::int64_t mono, local;
  std::int64_t workMs, workUntil, completed;  // the model's tally
};
struct AccountingCase {
  const char* name;
  std::vector<Look> looks;
  DayTotals want;
  int endedAt;  // index of the look that reports the end, -1 for none
};

TEST(FocusDay, AccountingTable) {
  const std::int64_t L = 25 * kMin;
  const AccountingCase cases[] = {
      {"the tally's growth is credited, and a completed interval counted",
       {{0, at(kDay0, 10, 0), 0, 0, 0},
        {10 * kMin, at(kDay0, 10, 10), 10 * kMin, 10 * kMin, 0},
        {15 * kMin, at(kDay0, 10, 15), 10 * kMin, 10 * kMin, 0},
        {30 * kMin, at(kDay0, 10, 30), L, 30 * kMin, 1}},
       {{kDay0, {L, 1}}},
       3},
      {"an interval across midnight is split; it ended the next day",
       {{0, at(kDay0, 23, 50), 0, 0, 0}, {L, at(kDay0 + 1, 0, 15), L, L, 1}},
       {{kDay0, {10 * kMin, 0}}, {kDay0 + 1, {15 * kMin, 1}}},
       1},
      {"ticks across midnight split it the same way",
       {{0, at(kDay0, 23, 50), 0, 0, 0},
        {10 * kMin - 500, at(kDay0, 23, 59) + 59500, 10 * kMin - 500, 10 * kMin - 500, 0},
        {10 * kMin, at(kDay0 + 1, 0, 0), 10 * kMin, 10 * kMin, 0},
        {10 * kMin + 500, at(kDay0 + 1, 0, 0) + 500, 10 * kMin + 500, 10 * kMin + 500, 0},
        {L, at(kDay0 + 1, 0, 15), L, L, 1}},
       {{kDay0, {10 * kMin, 0}}, {kDay0 + 1, {15 * kMin, 1}}},
       4},
      {"work that stopped before midnight, seen after it, stays on its day",
       {{0, at(kDay0, 23, 40), 0, 0, 0}, {30 * kMin, at(kDay0 + 1, 0, 10), 15 * kMin, 15 * kMin, 0}},
       {{kDay0, {15 * kMin, 0}}},
       -1},
      {"the clock set back an hour neither adds nor removes focus",
       {{0, at(kDay0, 10, 0), 0, 0, 0},
        {10 * kMin, at(kDay0, 9, 10), 10 * kMin, 10 * kMin, 0},
        {L, at(kDay0, 9, 25), L, L, 1}},
       {{kDay0, {L, 1}}},
       2},
      {"a late look places the end where it was, not where it was seen",
       {{0, at(kDay0, 23, 35), 0, 0, 0}, {L + 600000, at(kDay0 + 1, 0, 10), L, L, 1}},
       {{kDay0, {L, 1}}},
       1},
      {"two intervals between two looks count twice",
       {{0, at(kDay0, 10, 0), 0, 0, 0}, {2 * L, at(kDay0, 10, 50), 2 * L, 2 * L, 2}},
       {{kDay0, {2 * L, 2}}},
       1},
      {"a tally that goes back (another model) credits nothing twice",
       {{0, at(kDay0, 10, 0), 5 * kMin, 5 * kMin, 0},
        {kMin, at(kDay0, 10, 1), kMin, kMin, 0},
        {7 * kMin, at(kDay0, 10, 7), 7 * kMin, 7 * kMin, 0}},
       {{kDay0, {7 * kMin, 0}}},
       -1},
      {"break time and idle time are not focus",
       {{0, at(kDay0, 10, 0), 0, 0, 0}, {6 * kMin, at(kDay0, 10, 6), 0, 0, 0}, {60 * kMin, at(kDay0, 11, 0), 0, 0, 0}},
       {},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FocusTracker t;
    DayTotals days;
    int ended = -1;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& l = c.looks[i];
      if (t.observe(FocusObservation{l.mono, l.local, l.workMs, l.workUntil, l.completed}, days)) {
        EXPECT_EQ(ended, -1) << "a second end at look " << i;
        ended = static_cast<int>(i);
      }
    }
    std::erase_if(days, [](const auto& e) { return e.second == DayTotal{}; });
    EXPECT_EQ(days, c.want);
    EXPECT_EQ(ended, c.endedAt);
  }
}

// A wall clock stuck on one date through a long session: the day stops at
// the cap that reading the file allows, so the file stays readable.
TEST(FocusDay, AStuckDateStopsAtTheCapTheFileReads) {
  FocusTracker t;
  DayTotals days;
  for (std::int64_t h = 0; h <= 60; ++h) t.observe(FocusObservation{h * kHour, at(kDay0, 12, 0), h * kHour, h * kHour, 0}, days);
  EXPECT_EQ(days[kDay0].focusMs, kDayFocusCapMs);
  DayTotals back;
  std::size_t dropped = 9;
  ASSERT_TRUE(decodeHistory(encodeHistory(days), back, &dropped));
  EXPECT_EQ(back, days);
  EXPECT_EQ(dropped, 0u);
}

TEST(HistoryFile, EachEntryStandsOnItsOwn) {
  DayTotals days;
  ASSERT_TRUE(decodeHistory(R"({"days":[{"day":"2026-12-14","focusMs":60000,"intervals":0},)"
                            R"({"day":"2026-12-15","focusMs":5100000,"intervals":3}]})",
                            days));
  const DayTotals want = {{daysFromCivil(2026, 12, 14), {60000, 0}}, {daysFromCivil(2026, 12, 15), {5100000, 3}}};
  EXPECT_EQ(days, want);
  EXPECT_EQ(encodeHistory(days), R"({"days":[{"day":"2026-12-14","focusMs":60000,"intervals":0},)"
                                 R"({"day":"2026-12-15","focusMs":5100000,"intervals":3}]})");
  DayTotals empty;
  ASSERT_TRUE(decodeHistory(R"({"days":[],"later":1})", empty));
  EXPECT_TRUE(empty.empty());

  // No readable shape: refused whole, `out` untouched.
  const std::string entry = R"({"day":"2026-12-15","focusMs":1000,"intervals":1})";
  const std::string noShape[] = {
      "",
      "null",
      "[]",
      "{}",
      R"({"days":{}})",
      R"({"days":[)" + entry + "]",
      R"({"days":[)" + entry + "]} x",
      R"({"days":[]})" + std::string(kHistoryMaxBytes, ' '),
  };
  for (const std::string& b : noShape) {
    DayTotals out = want;
    EXPECT_FALSE(decodeHistory(b, out)) << b.substr(0, 80);
    EXPECT_EQ(out, want) << "untouched: " << b.substr(0, 80);
  }

  // A bad entry between two good ones costs only itself.
  const std::string first = R"({"day":"2026-12-14","focusMs":60000,"intervals":0})";
  const std::string last = R"({"day":"2026-12-15","focusMs":5100000,"intervals":3})";
  const std::string badEntries[] = {
      R"({"day":"2026-02-30","focusMs":1000,"intervals":1})",
      R"({"day":"2026-12-13","focusMs":-1,"intervals":1})",
      R"({"day":"2026-12-13","focusMs":1.5,"intervals":1})",
      R"({"day":"2026-12-13","focusMs":"1000","intervals":1})",
      R"({"day":"2026-12-13","focusMs":1000})",
      R"({"day":"2026-12-13","focusMs":999999999999,"intervals":1})",
      R"({"day":"2026-12-13","focusMs":172800001,"intervals":1})",
      R"({"day":"2026-12-13","focusMs":1000,"intervals":18446744073709551615})",
      R"({"day":"2026-12-13","focusMs":1000,"intervals":2881})",
      R"({"day":"2026-12-14","focusMs":1,"intervals":0})",  // that day again
      R"({"day":20261213,"focusMs":1000,"intervals":1})",
      "7",
      "null",
      "[]",
  };
  for (const std::string& bad : badEntries) {
    DayTotals out;
    std::size_t dropped = 0;
    ASSERT_TRUE(decodeHistory(R"({"days":[)" + first + "," + bad + "," + last + "]}", out, &dropped)) << bad;
    EXPECT_EQ(out, want) << bad;
    EXPECT_EQ(dropped, 1u) << bad;
  }
  // The cap itself is a day the file holds.
  DayTotals capped;
  std::size_t dropped = 1;
  ASSERT_TRUE(
      decodeHistory(R"({"days":[{"day":"2026-12-13","focusMs":172800000,"intervals":2880}]})", capped, &dropped));
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(capped.size(), 1u);
}

// Keeps the newest 366 stored days, and a year before today or before the
// newest stored day, whichever is earlier: a clock far ahead empties nothing.
TEST(HistoryFile, PruningKeepsAYearWhateverTheClockSays) {
  auto run = [](std::int64_t from, std::int64_t to) {
    DayTotals d;
    for (std::int64_t day = from; day <= to; ++day) d[day] = DayTotal{1000, 0};
    return d;
  };
  struct Case {
    const char* name;
    DayTotals days;
    std::int64_t today;
    std::int64_t keptFrom, keptTo, keptCount;
  } cases[] = {
      {"a year before today", run(kDay0 - 400, kDay0), kDay0, kDay0 - 365, kDay0, 366},
      {"today with no focus yet: a year before the newest day", run(kDay0 - 400, kDay0 - 1), kDay0, kDay0 - 366,
       kDay0 - 1, 366},
      {"a clock two years ahead keeps the year before the newest day", run(kDay0 - 400, kDay0), kDay0 + 730,
       kDay0 - 365, kDay0, 366},
      {"a clock a year ahead of a short history keeps all of it", run(kDay0 - 30, kDay0), kDay0 + 366, kDay0 - 30,
       kDay0, 31},
      {"days after today (a clock set back) stay", run(kDay0 - 10, kDay0 + 5), kDay0, kDay0 - 10, kDay0 + 5, 16},
      {"a clock set back two years prunes nothing of the last year", run(kDay0 - 300, kDay0), kDay0 - 730,
       kDay0 - 300, kDay0, 301},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    pruneHistory(c.days, c.today);
    ASSERT_FALSE(c.days.empty());
    EXPECT_EQ(c.days.begin()->first, c.keptFrom);
    EXPECT_EQ(c.days.rbegin()->first, c.keptTo);
    EXPECT_EQ(static_cast<std::int64_t>(c.days.size()), c.keptCount);
  }
  // By count too: days spread over future dates never grow past 366.
  DayTotals spread;
  for (std::int64_t i = 0; i < 500; ++i) spread[kDay0 + 2 * i] = DayTotal{1, 0};
  pruneHistory(spread, kDay0);
  EXPECT_EQ(spread.size(), 366u);
  EXPECT_EQ(spread.rbegin()->first, kDay0 + 998);
}

// A history whose wall clock stands at 10:00 of kDay0 plus what a test adds,
// fed a model's tally by hand.
struct HistoryRig {
  dptest::ScopedLocalAppData env;
  std::int64_t localMs = at(kDay0, 10, 0);
  std::int64_t mono = 0, worked = 0;
  FocusHistory h;
  HistoryRig() {
    h.localNow = [this] { return localMs; };
  }
  std::string file() { return dptest::readFile(env.file(kHistoryName)); }
  std::string bad() { return dptest::readFile(env.file(std::string(kHistoryName) + ".bad")); }
  void write(const std::string& bytes) { dptest::writeFile(env.file(kHistoryName), bytes); }
  // `ms` of work, then a look; true when the history asks for a save.
  bool work(std::int64_t ms) {
    mono += ms;
    worked += ms;
    localMs += ms;
    return h.observe([&] { return FocusObservation{mono, 0, worked, mono, 0}; });
  }
};

TEST(HistoryFile, WhatCannotBeKeptGoesAsideBeforeTheFirstSaveAndTheRestStays) {
  const std::string day = dayText(kDay0);
  const std::string good = R"({"day":")" + dayText(kDay0 - 1) + R"(","focusMs":60000,"intervals":2})";
  struct Case {
    const char* name;
    std::string bytes;
    std::string saved;  // after 90 s of work and a save
  } cases[] = {
      {"cut short", R"({"days":[)" + good.substr(0, good.size() - 3),
       R"({"days":[{"day":")" + day + R"(","focusMs":90000,"intervals":0}]})"},
      {"too large", R"({"days":[]})" + std::string(kHistoryMaxBytes, ' '),
       R"({"days":[{"day":")" + day + R"(","focusMs":90000,"intervals":0}]})"},
      {"one day over the cap beside a good one",
       R"({"days":[)" + good + R"(,{"day":")" + day + R"(","focusMs":999999999999,"intervals":1}]})",
       R"({"days":[)" + good + R"(,{"day":")" + day + R"(","focusMs":90000,"intervals":0}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryRig r;
    r.write(c.bytes);
    r.work(90000);
    EXPECT_EQ(r.h.today(), (DayTotal{90000, 0}));
    EXPECT_EQ(r.file(), c.bytes) << "looked at and credited, but not written";
    r.h.save();
    EXPECT_EQ(r.file(), c.saved);
    EXPECT_EQ(r.bad(), c.bytes) << "the file as it was, aside";
    EXPECT_FALSE(std::filesystem::exists(r.env.file(std::string(kHistoryName) + ".tmp")));
    // Moved once: later saves leave the copy alone.
    r.work(1000);
    r.h.save();
    EXPECT_EQ(r.bad(), c.bytes);
  }
  // One copy is kept: the next unreadable file replaces it.
  HistoryRig r;
  dptest::writeFile(r.env.file(std::string(kHistoryName) + ".bad"), "older");
  r.write("{");
  r.h.save();
  EXPECT_EQ(r.bad(), "{");
  EXPECT_EQ(r.file(), R"({"days":[]})");

  // A good file is added to, and nothing goes aside.
  HistoryRig g;
  g.write(R"({"days":[{"day":")" + day + R"(","focusMs":60000,"intervals":2}]})");
  g.work(90000);
  g.h.save();
  EXPECT_EQ(g.file(), R"({"days":[{"day":")" + day + R"(","focusMs":150000,"intervals":2}]})");
  EXPECT_FALSE(std::filesystem::exists(g.env.file(std::string(kHistoryName) + ".bad")));
}

// While work runs a save comes about once a minute, so a crash or a power
// cut costs at most that much.
TEST(HistoryFile, ASaveIsDueAboutOnceAMinuteOfWork) {
  HistoryRig r;
  EXPECT_FALSE(r.work(30000));
  EXPECT_FALSE(r.work(29999));
  EXPECT_TRUE(r.work(1));
  EXPECT_TRUE(r.work(500)) << "still due until saved";
  r.h.save();
  EXPECT_FALSE(r.work(500));
  // Idle looks after a save ask for nothing, however long.
  r.h.save();
  r.mono += 10 * kMin;
  EXPECT_FALSE(r.h.observe([&] { return FocusObservation{r.mono, 0, r.worked, r.mono - 10 * kMin, 0}; }));
}

TEST(HistoryFile, SaveDropsDaysOlderThanAYearAndListsTheLastSeven) {
  HistoryRig r;
  r.write(R"({"days":[{"day":")" + dayText(kDay0 - 400) + R"(","focusMs":5,"intervals":0},{"day":")" +
          dayText(kDay0 - 2) + R"(","focusMs":7000,"intervals":1}]})");
  const auto week = r.h.lastDays(7);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week.front().day, kDay0 - 6);
  EXPECT_EQ(week.back().day, kDay0);
  EXPECT_EQ(week[4].total, (DayTotal{7000, 1}));
  r.h.save();
  EXPECT_EQ(r.file(), R"({"days":[{"day":")" + dayText(kDay0 - 2) + R"(","focusMs":7000,"intervals":1}]})");
}

#ifndef _WIN32
// A process killed at any moment of a save leaves the old or the new file,
// never a part of one.
TEST(HistoryFile, KilledWhileSavingLeavesACompleteFile) {
  dptest::ScopedLocalAppData env;
  const std::string path = env.file(kHistoryName).string();
  std::mt19937 rng(777);
  for (int round = 0; round < 30; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FocusHistory h;
      std::int64_t local = at(kDay0, 10, 0), mono = 0;
      h.localNow = [&] { return local; };
      for (;;) {
        // Every record written is a run of consecutive days of one second
        // each, one day longer than the one before.
        mono += 1000;
        h.observe([&] { return FocusObservation{mono, 0, mono, mono, 0}; });
        local += kMsPerDay;  // the next look counts on the next day
        h.save();
      }
    }
    auto complete = [&](const char* when) {
      std::string bytes = dptest::readFile(path);
      if (bytes.empty()) return;  // the very first save has not landed yet
      DayTotals days;
      ASSERT_TRUE(decodeHistory(bytes, days)) << when << ", round " << round << ": " << bytes.substr(0, 200);
      ASSERT_FALSE(days.empty());
      EXPECT_EQ(encodeHistory(days), bytes);
      // One whole record: consecutive days of one second each.
      std::int64_t next = days.begin()->first;
      for (const auto& [day, t] : days) {
        EXPECT_EQ(day, next++);
        EXPECT_EQ(t, (DayTotal{1000, 0}));
      }
    };
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::microseconds(std::uniform_int_distribution<int>(200, 5000)(rng));
    while (std::chrono::steady_clock::now() < until) {
      complete("while saving");
      if (HasFatalFailure()) break;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (HasFatalFailure()) return;
    complete("after the kill");
    if (HasFatalFailure()) return;
    std::filesystem::remove(path);
  }
}
#endif

// A rig whose history reads a wall clock that follows the model's clock.
struct AppRig {
  fake::Rig r{false};
  dptest::ScopedLocalAppData env;
  const Instant mono0 = r.clock.now();
  explicit AppRig(std::int64_t startLocal) {
    r.app.history.localNow = [this, startLocal] {
      return startLocal + std::chrono::duration_cast<std::chrono::milliseconds>(r.clock.now() - mono0).count();
    };
    r.app.startup(r.shell);
  }
  ~AppRig() { r.app.shutdown(); }
  std::string file() { return fake::readFile(env.file(kHistoryName).string()); }
  static std::string fileWith(std::int64_t focusMs, std::int64_t intervals) {
    return R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":)" + std::to_string(focusMs) +
           R"(,"intervals":)" + std::to_string(intervals) + "}]}";
  }
};

// The App takes its looks after Pause and Stop, at interval ends and on
// every tick; the file follows about once a minute of work, at Pause, at
// the end and at Stop.
TEST(AppHistory, TodayCountsRunningWorkAndTheFileFollows) {
  AppRig a(at(kDay0, 10, 0));
  fake::Rig& r = a.r;

  r.app.Start();
  r.clock.advance(30s);
  r.app.tick();
  EXPECT_EQ(r.app.stateNow().TodayFocusSec, 30);
  EXPECT_EQ(a.file(), "") << "not yet a minute of work";
  r.clock.advance(10min - 30s);
  r.app.tick();
  EXPECT_EQ(r.app.stateNow().TodayFocusSec, 600);
  EXPECT_EQ(a.file(), AppRig::fileWith(600000, 0)) << "a minute of work and more";
  r.clock.advance(30s);
  r.app.Pause();
  EXPECT_EQ(a.file(), AppRig::fileWith(630000, 0)) << "saved at Pause";
  r.clock.advance(20min);  // paused: not focus
  r.app.tick();
  State s = r.app.Start();
  EXPECT_EQ(s.TodayFocusSec, 630);
  EXPECT_EQ(s.TodayIntervals, 0);

  r.clock.advance(14min + 30s + 300ms);  // the tick notices the end a little late
  r.app.tick();
  s = r.app.stateNow();
  EXPECT_EQ(s.Phase, "break");
  EXPECT_EQ(s.TodayFocusSec, 1500);
  EXPECT_EQ(s.TodayIntervals, 1);
  ASSERT_EQ(s.Week.size(), 7u);
  EXPECT_EQ(s.Week.back().Day, dayText(kDay0));
  EXPECT_EQ(s.Week.back().FocusSec, 1500);
  EXPECT_EQ(a.file(), AppRig::fileWith(1500000, 1));

  // The break runs out, work starts again by itself; Stop mid-way saves.
  r.clock.advance(5min);
  r.app.tick();
  r.clock.advance(4min);
  r.app.Stop();
  EXPECT_EQ(a.file(), AppRig::fileWith(1740000, 1));
}

// The work time is measured by the model with the very readings that start,
// pause and end the interval: on a clock that moves between any two
// readings, an interval with pauses still counts exactly its length.
TEST(AppHistory, AClockThatStepsBetweenReadingsStillCountsTheIntervalExactly) {
  AppRig a(at(kDay0, 10, 0));
  fake::Rig& r = a.r;
  r.model.now = [&r] {
    r.clock.advance(7s);  // every reading of the model's clock finds it moved on
    return r.clock.now();
  };
  r.app.Start();
  for (int i = 0; i < 400 && r.model.snapshot().phase == "work"; ++i) {
    r.clock.advance(20s);
    r.app.tick();
    if (i % 9 == 4) {
      r.app.Pause();
      r.clock.advance(1min);
      r.app.tick();
      r.app.Start();
    }
  }
  ASSERT_EQ(r.model.snapshot().phase, "break");
  EXPECT_EQ(r.app.history.today(), (DayTotal{25 * kMin, 1}));
}

// Page calls, shortcuts and ticks at once: whatever the order, the history
// credits exactly the work time the model measured, never more than the
// clock moved, and every completed interval ran whole.
TEST(AppHistory, ConcurrentCallsAndTicksNeverCreditMoreThanRan) {
  AppRig a(at(kDay0, 9, 0));
  fake::Rig& r = a.r;
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 rng(41 + t);
      while (!done.load()) {
        switch (rng() % 9) {
          case 0: r.app.Stop(); break;
          case 1: r.app.Pause(); break;
          case 2: r.app.onHotkey(kHotkeyStartPause); break;
          case 3: r.app.onSuspend(); break;
          default: r.app.Start(); break;
        }
        std::this_thread::yield();
      }
    });
  }
  std::int64_t advanced = 0;
  for (int i = 0; i < 600; ++i) {
    r.clock.advance(1min);
    advanced += kMin;
    r.app.tick();
  }
  done = true;
  for (auto& c : callers) c.join();
  r.app.Stop();
  const DayTotal today = r.app.history.today();
  const WorkTally w = r.model.workTally();
  EXPECT_GT(today.focusMs, 0);
  EXPECT_EQ(today.focusMs, std::chrono::duration_cast<std::chrono::milliseconds>(w.ran).count());
  EXPECT_EQ(today.intervals, w.completed);
  EXPECT_LE(today.focusMs, advanced);
  EXPECT_LE(today.intervals * 25 * kMin, today.focusMs);
}

// A sleep is time away: the interval pauses where it stood, nothing asleep
// is credited, and the card wakes showing it paused. Announced by the
// desktop, or noticed by the tick from the sleep count alone.
TEST(AppSleep, ASleepPausesTheIntervalAndIsNeverFocus) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "noticed by the tick");
    AppRig a(at(kDay0, 10, 0));
    fake::Rig& r = a.r;
    std::atomic<std::int64_t> slept{0};
    r.app.sleptNs = [&slept] { return slept.load(); };
    r.app.Start();
    r.clock.advance(5min);
    r.app.tick();
    if (announced) {
      r.app.onSuspend();
      EXPECT_EQ(a.file(), AppRig::fileWith(300000, 0)) << "saved before the machine sleeps";
      // A clock that counted on through the sleep (the performance counter).
      r.clock.advance(1h);
      r.app.onResume();
    } else {
      // The timer's clock stood still; only the sleep count moved.
      slept += std::chrono::nanoseconds(1h).count();
    }
    r.app.tick();
    State s = r.app.stateNow();
    EXPECT_EQ(s.Phase, "work");
    EXPECT_FALSE(s.Running);
    EXPECT_EQ(s.RemainingSec, 20 * 60);
    EXPECT_EQ(s.TodayFocusSec, 300);
    EXPECT_EQ(s.TodayIntervals, 0);
    EXPECT_EQ(a.file(), AppRig::fileWith(300000, 0));
    // Resumed, the rest runs and the interval counts once, whole.
    r.app.Start();
    r.clock.advance(20min);
    r.app.tick();
    EXPECT_EQ(r.app.history.today(), (DayTotal{25 * kMin, 1}));
  }
}

TEST(AppSleep, AShortGapOrASleepOnABreakChangesNoFocus) {
  AppRig a(at(kDay0, 10, 0));
  fake::Rig& r = a.r;
  std::atomic<std::int64_t> slept{0};
  r.app.sleptNs = [&slept] { return slept.load(); };
  r.app.Start();
  r.app.tick();
  slept += 1'500'000'000;  // a second and a half of drift is no sleep
  r.clock.advance(1min);
  r.app.tick();
  EXPECT_TRUE(r.model.snapshot().running);
  r.clock.advance(24min);
  r.app.tick();
  ASSERT_EQ(r.model.snapshot().phase, "break");
  r.app.onSuspend();
  r.clock.advance(1h);
  r.app.onResume();
  const Snapshot s = r.model.snapshot();
  EXPECT_EQ(s.phase, "break");
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.left, 5min);
  EXPECT_EQ(r.app.history.today(), (DayTotal{25 * kMin, 1}));
}

#ifndef _WIN32
// The zone is read again for each day worked out (glibc keeps the first one
// it read for localtime_r otherwise).
TEST(HistoryClock, ATimeZoneChangedWhileRunningCountsAtOnce) {
  const char* was = std::getenv("TZ");
  const std::string before = was ? was : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  const std::int64_t utc = localNowMs();
  setenv("TZ", "XYZ-14", 1);
  const std::int64_t ahead = localNowMs();
  if (was) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_NEAR(static_cast<double>(ahead - utc), static_cast<double>(14 * kHour), 5000.0);
}
#endif

TEST(AppHotkeys, StartPauseDoesWhatSpaceDoesAndDimLiftsOrBringsBack) {
  fake::Rig r;
  r.app.onHotkey(kHotkeyStartPause);
  EXPECT_TRUE(r.model.snapshot().running);
  r.app.onHotkey(kHotkeyStartPause);
  EXPECT_FALSE(r.model.snapshot().running);
  EXPECT_EQ(r.model.snapshot().phase, "work");

  r.ops.postsNow();
  r.ops.setTargets({0x20});
  r.ops.smoke = true;
  const auto before = r.ops.postsNow().size();
  r.app.onHotkey(kHotkeyDim);
  r.ops.smoke = false;
  r.app.onHotkey(kHotkeyDim);
  auto posts = r.ops.postsNow();
  ASSERT_EQ(posts.size(), before + 2);
  EXPECT_EQ(posts[before].msg, msgHideSmoke);
  EXPECT_EQ(posts[before + 1].msg, msgShowSmoke);
  EXPECT_FALSE(r.model.snapshot().running) << "the timer is left alone";

  r.ops.setTargets({});
  r.app.onHotkey(kHotkeyDim);
  EXPECT_TRUE(r.app.picking.load()) << "nothing kept: the picker opens";
  r.app.shutdown();
}

TEST(FeaturePrefs, StoredAfterTheFirstMembersAndOlderFilesKeepTheDefaults) {
  EXPECT_EQ(dimAlpha(67), 170);
  EXPECT_EQ(dimAlpha(40), 102);
  EXPECT_EQ(dimAlpha(90), 229);
  {
    dptest::ScopedLocalAppData env;
    dptest::writeFile(env.file("duskpane-prefs.json"), R"({"workMin":30,"autoFocus":true})");
    pomodoro m(pomodoro::LoadPrefs{});
    const FeatureSettings f = m.featureSettings();
    EXPECT_TRUE(f.hotkeyStartPause);
    EXPECT_TRUE(f.hotkeyDim);
    EXPECT_EQ(f.dimStrength, 67);
    m.setDimStrength(200);
    EXPECT_EQ(m.featureSettings().dimStrength, 90);
    m.setDimStrength(10);
    m.setHotkeyDim(false);
    const std::string bytes = dptest::readFile(env.file("duskpane-prefs.json"));
    EXPECT_NE(bytes.find(R"("toastOrig":0,"hotkeyStartPause":true,"hotkeyDim":false,"dimStrength":40)"),
              std::string::npos)
        << bytes;
    pomodoro again(pomodoro::LoadPrefs{});
    EXPECT_FALSE(again.featureSettings().hotkeyDim);
    EXPECT_EQ(again.featureSettings().dimStrength, 40);
  }
  {
    dptest::ScopedLocalAppData env;
    dptest::writeFile(env.file("duskpane-prefs.json"), R"({"dimStrength":95,"HOTKEYSTARTPAUSE":false})");
    pomodoro m(pomodoro::LoadPrefs{});
    EXPECT_EQ(m.featureSettings().dimStrength, 67) << "out of range: the default stays";
    EXPECT_FALSE(m.featureSettings().hotkeyStartPause);
  }
}

}  // namespace
}  // namespace dp
