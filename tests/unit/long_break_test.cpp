// Which break follows which work interval: the set and its long break.
#include <gtest/gtest.h>

#include <new>

#include "testenv.h"
#include "timer/pomodoro.h"
#include "timer/prefs.h"

using namespace dp;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kDay = 20000;

// A model on a hand-driven clock and calendar, saving into a private folder.
struct Driven {
  Driven() {
    m.now = [this] { return clock; };
    m.today = [this] { return day; };
  }
  // Runs the phase at hand to its end and lets the tick see it; a break
  // that follows is written down: s for a short one, L for the long one.
  void toEnd(std::string& breaks) {
    clock += m.snapshot().left + 1s;
    const Expiry e = m.advanceIfExpired();
    if (e.next == Expiry::Next::Break) breaks += e.longBreak ? 'L' : 's';
  }
  // The steps: S start, e the phase's end, x Stop, p a pause and a resume,
  // d midnight, r a restart of the program, a digit the "every" setting.
  std::string walk(const std::string& steps) {
    std::string breaks;
    for (char c : steps) {
      switch (c) {
        case 'S': m.toggleRun(); break;
        case 'e': toEnd(breaks); break;
        case 'x': m.reset(); break;
        case 'p':
          clock += 1min;
          m.toggleRun();
          clock += 1h;
          m.toggleRun();
          break;
        case 'd': ++day; break;
        case 'r': {
          m.flush();
          m.~pomodoro();
          new (&m) pomodoro(pomodoro::LoadPrefs{});
          m.now = [this] { return clock; };
          m.today = [this] { return day; };
          break;
        }
        default: m.setLongBreakEvery(c - '0'); break;
      }
    }
    return breaks;
  }

  dptest::ScopedLocalAppData env;
  Instant clock = Instant{} + 1000h;
  std::int64_t day = kDay;
  pomodoro m;
};

TEST(LongBreak, WhichBreakFollowsWhichWorkInterval) {
  struct Case {
    const char* name;
    const char* steps;
    const char* breaks;
  } cases[] = {
      {"off by default: every break is short", "Seeeeeeeeeeeeeeee", "ssssssss"},
      {"every fourth", "4Seeeeeeeeeeeeeeee", "sssLsssL"},
      {"every second", "2Seeeeeeee", "sLsL"},
      {"Stop mid-set starts a new set", "4Seeeex" "Seeeeeeee", "sssssL"},
      {"Stop in the long break: the next set starts from nothing", "2Seeex" "Seee", "sLsL"},
      {"pauses change nothing", "3SpepeepepeeS", "ssL"},
      {"a pause in the long break keeps it long", "2Seeepe", "sL"},
      {"midnight mid-set starts a new set", "4Seeee" "d" "eeeeeeee", "sssssL"},
      {"midnight in a break: the next end counts for the new day", "3Seeed" "eeeeee", "ssssL"},
      {"shortened mid-set: a set already past it has its long break next", "4Seeeeee2e", "sssL"},
      {"lengthened mid-set: the set counts on to the new length", "2See4eeeeee", "sssL"},
      {"switched off mid-set, on again: counted from nothing", "4Seeee02eeee", "sssL"},
      {"changed during the long break: the break stays long", "2Seee4ee", "sLs"},
      {"a restart the same day, then on", "4Seeeer" "Seeee", "sssL"},
      {"a restart on another day starts a new set", "4Seeeer" "d" "Seeee", "ssss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d;
    EXPECT_EQ(d.walk(c.steps), c.breaks);
  }
}

TEST(LongBreak, TheLongBreakRunsItsOwnLengthAndShowsItsSet) {
  Driven d;
  d.m.setLongBreakEvery(2);
  d.m.setLongBreakMinutes(20);
  std::string breaks;
  d.m.toggleRun();
  d.toEnd(breaks);
  EXPECT_EQ(d.m.snapshot().left, 5min);
  EXPECT_EQ(d.m.longBreakSet().done, 1);
  d.toEnd(breaks);
  d.toEnd(breaks);
  EXPECT_EQ(breaks, "sL");
  EXPECT_EQ(d.m.snapshot().left, 20min);
  LongBreakSet s = d.m.longBreakSet();
  EXPECT_TRUE(s.longBreak);
  EXPECT_EQ(s.done, 2) << "the long break shows its whole set";

  // Paused in the long break: the short length leaves it alone, its own
  // length restarts it, as a paused break does.
  d.clock += 3min;
  d.m.toggleRun();
  d.m.setBreak(9);
  EXPECT_EQ(d.m.snapshot().left, 17min);
  d.m.setLongBreakMinutes(25);
  EXPECT_EQ(d.m.snapshot().left, 25min);
  d.m.toggleRun();
  EXPECT_EQ(d.m.snapshot().left, 25min);

  // Its end begins the next set.
  d.toEnd(breaks);
  s = d.m.longBreakSet();
  EXPECT_FALSE(s.longBreak);
  EXPECT_EQ(s.done, 0);
  EXPECT_EQ(d.m.snapshot().left, 25min);

  // The tick's other way in: startBreak decides the same.
  d.toEnd(breaks);  // s
  d.clock += 1min;
  d.m.startWork();
  d.m.startBreak();
  EXPECT_TRUE(d.m.longBreakSet().longBreak);
  EXPECT_EQ(d.m.snapshot().left, 25min);
}

TEST(LongBreak, SettersClampAndTheSetIsKeptForTheDay) {
  Driven d;
  struct Case {
    std::int64_t in, every;
  } everies[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 2}, {8, 8}, {9, 8}, {INT64_MAX, 8}};
  for (const auto& c : everies) {
    d.m.setLongBreakEvery(c.in);
    EXPECT_EQ(d.m.longBreakSet().every, c.every) << c.in;
  }
  struct Len {
    std::int64_t in, want;
  } lens[] = {{0, 10}, {9, 10}, {10, 10}, {30, 30}, {31, 30}, {INT64_MIN, 10}};
  for (const auto& c : lens) {
    d.m.setLongBreakMinutes(c.in);
    EXPECT_EQ(d.m.longBreakSet().minutes, c.want) << c.in;
  }

  d.m.setLongBreakEvery(4);
  EXPECT_EQ(d.walk("Seeee"), "ss");
  d.m.flush();
  prefs p;
  ASSERT_TRUE(decodePrefs(dptest::readFile(d.env.file("duskpane-prefs.json")), p));
  EXPECT_EQ(p.longBreakEvery, 4);
  EXPECT_EQ(p.longBreakMin, 10);
  EXPECT_EQ(p.setDone, 2);
  EXPECT_EQ(p.setDay, kDay);
  // Shown for its day only.
  ++d.day;
  EXPECT_EQ(d.m.longBreakSet().done, 0);
}

}  // namespace
