// Away from the desk: what a lock of the session and a spell without input
// do to the interval at hand, and to today's focus.
#include <gtest/gtest.h>

#include "app_fakes.h"
#include "testenv.h"
#include "timer/focus_day.h"
#include "timer/history.h"
#include "timer/pomodoro.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMin = 60000;
constexpr std::int64_t kDay0 = 20000;

std::int64_t at(std::int64_t day, std::int64_t h, std::int64_t m) { return day * kMsPerDay + (h * 60 + m) * kMin; }

const char* why(AwayNotice::Why w) {
  return w == AwayNotice::Why::Locked ? "locked" : w == AwayNotice::Why::Idle ? "idle" : "";
}

// A model on a hand-driven clock; steps: S start/resume, P pause, B skip to
// the break, x Stop, w one minute on, L lock, U unlock, I an idle spell (the
// count the desktop gives: `idle`), R input again.
struct Walk {
  explicit Walk(std::int64_t idleMinutes = 5, bool onLock = true) {
    m.now = [this] { return clock; };
    m.pauseOnLock = onLock;
    m.idleMin = idleMinutes;
  }
  void run(const char* steps, Duration idle = 7min) {
    for (const char* c = steps; *c; ++c) {
      switch (*c) {
        case 'S': m.toggleRun(); break;
        case 'P': if (m.snapshot().running) m.toggleRun(); break;
        case 'B': m.startBreak(); break;
        case 'x': m.reset(); break;
        case 'w': clock += 1min; break;
        case 'L': m.sessionLocked(true); break;
        case 'U': m.sessionLocked(false); break;
        case 'I': m.idleFor(idle); break;
        case 'R': m.backFromIdle(10s); break;
      }
    }
  }
  dptest::ScopedLocalAppData env;
  Instant clock = Instant{} + 1000h;
  pomodoro m;
};

TEST(Away, WhatALockOrAnIdleSpellDoesToTheIntervalAtHand) {
  struct Case {
    const char* name;
    const char* steps;
    Duration idle;
    const char* phase;
    bool running;
    Duration left;
    Duration ran;  // the model's work tally
    const char* away;
  } cases[] = {
      {"a lock while working pauses where it stands", "Swwwww" "L" "ww", 0s, "work", false, 20min, 5min, "locked"},
      {"an unlock never resumes", "SwwL" "wwU" "ww", 0s, "work", false, 23min, 2min, "locked"},
      {"a lock on a break does nothing", "SwBwL", 0s, "break", true, 4min, 1min, ""},
      {"a lock while paused does nothing", "SwPwL", 0s, "work", false, 24min, 1min, ""},
      {"a lock with nothing started does nothing", "wL", 0s, "idle", false, 25min, 0s, ""},
      {"Start after the lock clears the notice and runs on", "SwLwwUS" "w", 0s, "work", true, 23min, 2min, ""},
      {"idle past the setting takes its span back", "S" "wwwwwwwwww" "I", 7min, "work", false, 22min, 3min, "idle"},
      {"idle below the setting does nothing", "S" "wwwwwwwwww" "I", 4min, "work", true, 15min, 10min, ""},
      {"idle longer than the stretch takes back only the stretch", "SwwwwwPS" "ww" "I", 30min, "work", false, 20min,
       5min, "idle"},
      {"idle on a break does nothing", "SwB" "wwwwwwwwww" "I", 30min, "break", true, 0s, 1min, ""},
      {"a lock after an idle pause keeps the idle notice", "S" "wwwwwwwwww" "I" "L", 7min, "work", false, 22min,
       3min, "idle"},
      {"an idle spell while locked (paused) does nothing more", "S" "wwwww" "L" "wwwwwwwwww" "I", 9min, "work", false,
       20min, 5min, "locked"},
      {"input stopped before the end, noticed after it: paused where it stopped",
       "S" "wwwwwwwwwwwwwwwwwwwwwwwwwwwwww" "I", 7min, "work", false, 2min, 23min, "idle"},
      {"input stopped only at the end: it ran whole, the end is the tick's",
       "S" "wwwwwwwwwwwwwwwwwwwwwwwwwwwwww" "I", 5min, "work", true, 0s, 25min, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w;
    w.run(c.steps, c.idle);
    const Snapshot s = w.m.snapshot();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.running, c.running);
    EXPECT_EQ(s.left, c.left);
    EXPECT_EQ(w.m.workTally().ran, c.ran);
    EXPECT_STREQ(why(w.m.awayNotice().why), c.away);
  }
}

TEST(Away, SettingsOffAndTheirRanges) {
  Walk off(0, false);
  off.run("SwwwwwwwwwwL" "I", 9min);
  EXPECT_TRUE(off.m.snapshot().running) << "both off: nothing pauses";

  Walk w;
  const std::pair<std::int64_t, std::int64_t> idle[] = {{-1, 0}, {0, 0}, {2, 0}, {3, 3}, {17, 17}, {30, 30}, {31, 30}};
  for (auto [given, held] : idle) {
    w.m.setIdleMinutes(given);
    EXPECT_EQ(w.m.awaySettings().idleMin, held) << given;
  }
  // Stored after the members before them, and read back by a new model.
  w.m.setPauseOnLock(false);
  w.m.setIdleMinutes(12);
  pomodoro again(pomodoro::LoadPrefs{});
  EXPECT_FALSE(again.awaySettings().pauseOnLock);
  EXPECT_EQ(again.awaySettings().idleMin, 12);
}

// A break that runs out while the session is locked leads into work that
// waits, whole: nobody is there to do it.
TEST(Away, WorkDueWhileLockedWaitsAndUnlockLeavesItWaiting) {
  Walk w;
  w.run("SB" "L" "wwwwww");
  const Expiry e = w.m.advanceIfExpired();
  EXPECT_EQ(e.next, Expiry::Next::Work);
  EXPECT_FALSE(e.follow) << "no dimming for work that waits";
  w.run("U" "wwww");
  const Snapshot s = w.m.snapshot();
  EXPECT_EQ(s.phase, "work");
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.left, 25min);
  EXPECT_EQ(w.m.awayNotice().why, AwayNotice::Why::Locked);
  // Unlocked, the next break's end leads into running work again.
  w.run("SB" "wwwwww");
  EXPECT_EQ(w.m.advanceIfExpired().next, Expiry::Next::Work);
  EXPECT_TRUE(w.m.snapshot().running);
}

// How long the user was away: from the last input to the first after it.
TEST(Away, TheAwaySpanRunsFromTheLastInputToTheReturn) {
  Walk w;
  w.run("S" "wwwwwwwwww" "I", 6min);
  EXPECT_EQ(w.m.awayNotice().away, 6min);
  EXPECT_TRUE(w.m.awayPending());
  w.clock += 20min;
  EXPECT_FALSE(w.m.backFromIdle(26min)) << "still away: the count went on";
  EXPECT_EQ(w.m.awayNotice().away, 26min) << "the card counts on while away";
  w.clock += 4min;
  EXPECT_TRUE(w.m.backFromIdle(1min)) << "input a minute ago";
  EXPECT_FALSE(w.m.backFromIdle(0s)) << "told once";
  const AwayNotice n = w.m.awayNotice();
  EXPECT_TRUE(n.back);
  EXPECT_EQ(n.away, 29min);
  w.clock += 1h;
  EXPECT_EQ(w.m.awayNotice().away, 29min) << "fixed once back";
  w.run("S");
  EXPECT_EQ(w.m.awayNotice().why, AwayNotice::Why::None);
}

// The history takes back what the tally lost, from the days it was credited
// on: an idle spell across midnight comes off both days, never below zero.
TEST(Away, TakenBackFocusComesOffTheDaysItWasCreditedOn) {
  FocusTracker t;
  DayTotals days;
  // Work from 23:40; looks at 23:50 and 00:10; then the take-back finds the
  // input stopped at 23:45 (tally now 5 min, ending at mono 5 min).
  t.observe(FocusObservation{0, at(kDay0, 23, 40), 0, 0, 0}, days);
  t.observe(FocusObservation{10 * kMin, at(kDay0, 23, 50), 10 * kMin, 10 * kMin, 0}, days);
  t.observe(FocusObservation{30 * kMin, at(kDay0 + 1, 0, 10), 30 * kMin, 30 * kMin, 0}, days);
  ASSERT_EQ(days[kDay0].focusMs, 20 * kMin);
  ASSERT_EQ(days[kDay0 + 1].focusMs, 10 * kMin);
  t.observe(FocusObservation{31 * kMin, at(kDay0 + 1, 0, 11), 5 * kMin, 5 * kMin, 0}, days);
  EXPECT_EQ(days[kDay0].focusMs, 5 * kMin);
  EXPECT_EQ(days[kDay0 + 1].focusMs, 0);
  EXPECT_EQ(t.credited(), 5 * kMin);
  // Work after it counts from there.
  t.observe(FocusObservation{40 * kMin, at(kDay0 + 1, 0, 20), 12 * kMin, 40 * kMin, 0}, days);
  EXPECT_EQ(days[kDay0 + 1].focusMs, 7 * kMin);

  DayTotals few{{kDay0, {2 * kMin, 0}}};
  debitFocus(few, at(kDay0, 12, 0), 10 * kMin);
  EXPECT_EQ(few[kDay0].focusMs, 0) << "never below zero";
}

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
};

// Through the App: the desktop's notices reach the model, the card says
// why it waits, and today's focus never holds time away.
TEST(AwayApp, IdleIsTakenOffTodayAndTheCardSaysHowLongTheUserWasAway) {
  AppRig a(at(kDay0, 10, 0));
  fake::Rig& r = a.r;
  r.app.SetIdleMinutes(5);
  r.app.Start();
  for (int i = 0; i < 10; ++i) {
    r.clock.advance(1min);
    r.ops.idle = (i < 4 ? 0 : i - 3) * kMin;  // the last input four minutes in
    r.app.tick();
  }
  State s = r.app.stateNow();
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Away, "idle");
  EXPECT_EQ(s.TodayFocusSec, 4 * 60) << "the idle minutes came off today's focus";
  EXPECT_EQ(s.RemainingSec, 21 * 60);
  EXPECT_EQ(s.AwaySec, 6 * 60);
  EXPECT_FALSE(s.AwayBack);
  r.clock.advance(3min);
  r.ops.idle = 2 * 1000;  // back
  r.app.tick();
  s = r.app.stateNow();
  EXPECT_TRUE(s.AwayBack);
  EXPECT_EQ(s.AwaySec, 9 * 60 - 2);
  EXPECT_FALSE(s.Running) << "coming back does not resume";
  EXPECT_EQ(r.app.history.today().focusMs, 4 * kMin);
  r.app.Start();
  EXPECT_EQ(r.app.stateNow().Away, "");
}

TEST(AwayApp, ALockPausesThroughTheNoticeAndAnUnlockLeavesItPaused) {
  AppRig a(at(kDay0, 10, 0));
  fake::Rig& r = a.r;
  r.app.Start();
  r.clock.advance(3min);
  r.app.tick();
  r.ops.lock(true);
  r.clock.advance(30min);
  r.ops.lock(false);
  r.app.tick();
  const State s = r.app.stateNow();
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Away, "locked");
  EXPECT_EQ(s.RemainingSec, 22 * 60);
  EXPECT_EQ(s.TodayFocusSec, 3 * 60);
  EXPECT_TRUE(s.PauseOnLock);
  const std::vector<fake::Event> events = r.shell.eventsNow();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().payload.find("\"away\":\"locked\""), std::string::npos) << "the card was told";
}

}  // namespace
}  // namespace dp
