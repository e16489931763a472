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

// Each case is the looks the App takes at the timer (after Start, Pause, Stop
// and on ticks), with the monotonic and the wall clock as they were then.
struct Look {
  std::int64_t mono, local;
  const char* what;  // "work" running, "paused", "idle", "break"
  std::int64_t left;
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
      {"a pause does not count",
       {{0, at(kDay0, 10, 0), "work", L},
        {10 * kMin, at(kDay0, 10, 10), "paused", 15 * kMin},
        {15 * kMin, at(kDay0, 10, 15), "paused", 15 * kMin},
        {15 * kMin, at(kDay0, 10, 15), "work", 15 * kMin},
        {30 * kMin, at(kDay0, 10, 30), "break", 5 * kMin}},
       {{kDay0, {L, 1}}},
       4},
      {"an interval across midnight is split; it ended the next day",
       {{0, at(kDay0, 23, 50), "work", L}, {L, at(kDay0 + 1, 0, 15), "break", 5 * kMin}},
       {{kDay0, {10 * kMin, 0}}, {kDay0 + 1, {15 * kMin, 1}}},
       1},
      {"ticks across midnight split it the same way",
       {{0, at(kDay0, 23, 50), "work", L},
        {10 * kMin - 500, at(kDay0, 23, 59) + 59500, "work", 15 * kMin + 500},
        {10 * kMin, at(kDay0 + 1, 0, 0), "work", 15 * kMin},
        {10 * kMin + 500, at(kDay0 + 1, 0, 0) + 500, "work", 15 * kMin - 500},
        {L, at(kDay0 + 1, 0, 15), "break", 5 * kMin}},
       {{kDay0, {10 * kMin, 0}}, {kDay0 + 1, {15 * kMin, 1}}},
       4},
      {"the clock set back an hour neither adds nor removes focus",
       {{0, at(kDay0, 10, 0), "work", L},
        {10 * kMin, at(kDay0, 9, 10), "work", 15 * kMin},
        {L, at(kDay0, 9, 25), "break", 5 * kMin}},
       {{kDay0, {L, 1}}},
       2},
      {"the clock set forward past midnight moves what follows to the new day",
       {{0, at(kDay0, 23, 0), "work", L},
        {5 * kMin, at(kDay0, 23, 5), "work", 20 * kMin},
        {6 * kMin, at(kDay0 + 1, 2, 6), "paused", 19 * kMin}},
       {{kDay0, {5 * kMin, 0}}, {kDay0 + 1, {kMin, 0}}},
       -1},
      {"Stop mid-interval keeps what ran and completes nothing",
       {{0, at(kDay0, 10, 0), "work", L}, {7 * kMin, at(kDay0, 10, 7), "idle", L}},
       {{kDay0, {7 * kMin, 0}}},
       -1},
      {"a late tick adds nothing past the end",
       {{0, at(kDay0, 10, 0), "work", L}, {L + 400, at(kDay0, 10, 25) + 400, "break", 5 * kMin}},
       {{kDay0, {L, 1}}},
       1},
      {"Stop after the end, before the tick saw it, still completes the interval",
       {{0, at(kDay0, 10, 0), "work", L}, {L + 300, at(kDay0, 10, 25) + 300, "idle", L}},
       {{kDay0, {L, 1}}},
       1},
      {"an expired interval seen twice before the break counts once",
       {{0, at(kDay0, 10, 0), "work", 1000},
        {1000, at(kDay0, 10, 0) + 1000, "work", 0},
        {1200, at(kDay0, 10, 0) + 1200, "break", 5 * kMin}},
       {{kDay0, {1000, 1}}},
       1},
      {"break time and idle time are not focus",
       {{0, at(kDay0, 10, 0), "break", 5 * kMin},
        {5 * kMin, at(kDay0, 10, 5), "break", 0},
        {6 * kMin, at(kDay0, 10, 6), "idle", L},
        {60 * kMin, at(kDay0, 11, 0), "idle", L}},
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
      const std::string w = l.what;
      if (t.observe(FocusObservation{l.mono, l.local, w == "work", w == "break", l.left}, days)) {
        EXPECT_EQ(ended, -1) << "a second end at look " << i;
        ended = static_cast<int>(i);
      }
    }
    std::erase_if(days, [](const auto& e) { return e.second == DayTotal{}; });
    EXPECT_EQ(days, c.want);
    EXPECT_EQ(ended, c.endedAt);
  }
}

TEST(HistoryFile, DecodesOnlyTheWholeShape) {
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

  const std::string entry = R"({"day":"2026-12-15","focusMs":1000,"intervals":1})";
  const char* bad[] = {
      "",
      "null",
      "[]",
      "{}",
      R"({"days":{}})",
      R"({"days":[{"day":"2026-12-15","focusMs":1000,"intervals":1}])",
      R"({"days":[{"day":"2026-12-15","focusMs":1000,"intervals":1}]} x)",
      R"({"days":[{"day":"2026-02-30","focusMs":1000,"intervals":1}]})",
      R"({"days":[{"day":"2026-12-15","focusMs":-1,"intervals":1}]})",
      R"({"days":[{"day":"2026-12-15","focusMs":1.5,"intervals":1}]})",
      R"({"days":[{"day":"2026-12-15","focusMs":"1000","intervals":1}]})",
      R"({"days":[{"day":"2026-12-15","focusMs":1000}]})",
      R"({"days":[{"day":"2026-12-15","focusMs":999999999999,"intervals":1}]})",
      R"({"days":[{"day":"2026-12-15","focusMs":1000,"intervals":1},{"day":"2026-12-15","focusMs":1,"intervals":0}]})",
      R"({"days":[7]})",
  };
  for (const char* b : bad) {
    DayTotals out = want;
    EXPECT_FALSE(decodeHistory(b, out)) << b;
    EXPECT_EQ(out, want) << "untouched: " << b;
  }
  // Too large to be ours, even when it reads.
  std::string huge = R"({"days":[)" + entry + "]" + std::string(kHistoryMaxBytes, ' ') + "}";
  EXPECT_FALSE(decodeHistory(huge, days));
}

TEST(HistoryFile, AYearIsKept) {
  DayTotals days = {{kDay0 - 366, {1, 0}}, {kDay0 - 365, {2, 0}}, {kDay0, {3, 1}}, {kDay0 + 1, {4, 0}}};
  pruneHistory(days, kDay0);
  const DayTotals want = {{kDay0 - 365, {2, 0}}, {kDay0, {3, 1}}, {kDay0 + 1, {4, 0}}};
  EXPECT_EQ(days, want);
}

// A history whose wall clock stands at 10:00 of kDay0 plus what a test adds.
struct HistoryRig {
  dptest::ScopedLocalAppData env;
  std::int64_t localMs = at(kDay0, 10, 0);
  FocusHistory h;
  HistoryRig() {
    h.localNow = [this] { return localMs; };
  }
  std::string file() { return dptest::readFile(env.file(kHistoryName)); }
  void write(const std::string& bytes) { dptest::writeFile(env.file(kHistoryName), bytes); }
  void work(std::int64_t fromMono, std::int64_t ms, std::int64_t left) {
    h.observe([&] { return FocusObservation{fromMono, 0, true, false, left}; });
    localMs += ms;
    h.observe([&] { return FocusObservation{fromMono + ms, 0, false, false, left - ms}; });
  }
};

TEST(HistoryFile, DamagedOrHugeCountsAsEmptyAndIsLeftUntilAGoodSaveReplacesIt) {
  const std::string good = R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":60000,"intervals":2}]})";
  const std::string damaged[] = {
      good.substr(0, good.size() - 3),
      R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":60000,"intervals":-2}]})",
      R"({"days":[]})" + std::string(kHistoryMaxBytes, ' '),
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.substr(0, 60));
    HistoryRig r;
    r.write(bytes);
    EXPECT_EQ(r.h.today(), DayTotal{});
    r.work(0, 90000, 25 * kMin);
    EXPECT_EQ(r.h.today(), (DayTotal{90000, 0}));
    EXPECT_EQ(r.file(), bytes) << "looked at and credited, but not written";
    r.h.save();
    EXPECT_EQ(r.file(), R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":90000,"intervals":0}]})");
    EXPECT_FALSE(std::filesystem::exists(r.env.file(std::string(kHistoryName) + ".tmp")));
  }
  // A good file is added to.
  HistoryRig r;
  r.write(good);
  r.work(0, 90000, 25 * kMin);
  r.h.save();
  EXPECT_EQ(r.file(), R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":150000,"intervals":2}]})");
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
        h.observe([&] { return FocusObservation{mono, 0, true, false, kMsPerDay}; });
        mono += 1000;
        h.observe([&] { return FocusObservation{mono, 0, false, false, kMsPerDay}; });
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

// The App takes its looks after Start, Pause and Stop and on every tick.
TEST(AppHistory, TodayCountsRunningWorkAndTheFileFollowsEndsAndStop) {
  fake::Rig r(false);
  dptest::ScopedLocalAppData env;
  const std::int64_t start = at(kDay0, 10, 0);
  const Instant mono0 = r.clock.now();
  r.app.history.localNow = [&] {
    return start + std::chrono::duration_cast<std::chrono::milliseconds>(r.clock.now() - mono0).count();
  };
  r.app.startup(r.shell);
  const std::string file = env.file(kHistoryName).string();

  r.app.Start();
  r.clock.advance(10min);
  r.app.tick();
  EXPECT_EQ(r.app.stateNow().TodayFocusSec, 600);
  r.app.Pause();
  r.clock.advance(20min);  // paused: not focus
  r.app.tick();
  State s = r.app.Start();
  EXPECT_EQ(s.TodayFocusSec, 600);
  EXPECT_EQ(s.TodayIntervals, 0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "no save before an end, a Stop or the exit";

  r.clock.advance(15min + 300ms);  // the tick notices the end a little late
  r.app.tick();
  s = r.app.stateNow();
  EXPECT_EQ(s.Phase, "break");
  EXPECT_EQ(s.TodayFocusSec, 1500);
  EXPECT_EQ(s.TodayIntervals, 1);
  ASSERT_EQ(s.Week.size(), 7u);
  EXPECT_EQ(s.Week.back().Day, dayText(kDay0));
  EXPECT_EQ(s.Week.back().FocusSec, 1500);
  EXPECT_EQ(fake::readFile(file), R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":1500000,"intervals":1}]})");

  // The break runs out, work starts again by itself; Stop mid-way saves.
  r.clock.advance(5min);
  r.app.tick();
  r.clock.advance(4min);
  r.app.Stop();
  EXPECT_EQ(fake::readFile(file), R"({"days":[{"day":")" + dayText(kDay0) + R"(","focusMs":1740000,"intervals":1}]})");
  r.app.shutdown();
}

// Page calls, shortcuts and ticks at once: whatever the order, no more focus
// is credited than the clock moved, and every completed interval ran whole.
TEST(AppHistory, ConcurrentCallsAndTicksNeverCreditMoreThanRan) {
  fake::Rig r(false);
  dptest::ScopedLocalAppData env;
  const std::int64_t start = at(kDay0, 9, 0);
  const Instant mono0 = r.clock.now();
  r.app.history.localNow = [&] {
    return start + std::chrono::duration_cast<std::chrono::milliseconds>(r.clock.now() - mono0).count();
  };
  r.app.startup(r.shell);
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 rng(41 + t);
      while (!done.load()) {
        switch (rng() % 8) {
          case 0: r.app.Stop(); break;
          case 1: r.app.Pause(); break;
          case 2: r.app.onHotkey(kHotkeyStartPause); break;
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
  EXPECT_GT(today.focusMs, 0);
  EXPECT_LE(today.focusMs, advanced);
  EXPECT_LE(today.intervals * 25 * kMin, today.focusMs);
  r.app.shutdown();
}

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
    EXPECT_NE(bytes.find(R"("toastOrig":0,"hotkeyStartPause":true,"hotkeyDim":false,"dimStrength":40})"),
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
