#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "testenv.h"
#include "timer/pomodoro.h"
#include "timer/prefs.h"

using namespace dp;
using namespace std::chrono_literals;

namespace {

// A model on a hand-driven clock, saving into a private folder.
class Pomodoro : public ::testing::Test {
 protected:
  Pomodoro() {
    p.now = [this] { return clock; };
  }
  void advance(Duration d) { clock += d; }
  prefs saved() {
    prefs out;
    EXPECT_TRUE(decodePrefs(dptest::readFile(env.file("duskpane-prefs.json")), out));
    return out;
  }

  dptest::ScopedLocalAppData env;
  Instant clock = Instant{} + 1000h;
  pomodoro p;
};

TEST_F(Pomodoro, StartsIdleWithDefaults) {
  auto s = p.snapshot();
  EXPECT_EQ(s.phase, "idle");
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.left, 25min);
  EXPECT_EQ(s.workMin, 25);
  EXPECT_EQ(s.breakMin, 5);
  auto sw = p.settings();
  EXPECT_TRUE(sw.autoFocus && sw.liftOnBreak && sw.muteToasts);
  EXPECT_EQ(p.soundSettings().sound, "none");
  EXPECT_EQ(p.soundSettings().soundVolume, 0.5);
  std::int64_t w, h;
  p.cardSize(w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 330);
  EXPECT_TRUE(p.needsAutoFit());
  EXPECT_FALSE(p.loadXY().haveXY);
  EXPECT_FALSE(p.expired());
}

TEST_F(Pomodoro, LengthSettersClampAndSave) {
  struct Case {
    bool work;
    std::int64_t in, want;
  } cases[] = {
      {true, 0, 1},     {true, -5, 1},    {true, 500, 180}, {true, 180, 180},
      {true, 1, 1},     {true, 42, 42},   {true, std::numeric_limits<std::int64_t>::min(), 1},
      {false, 61, 60},  {false, 0, 1},    {false, 60, 60},  {false, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.work ? "setWork(" : "setBreak(") << c.in << ")");
    if (c.work) {
      p.setWork(c.in);
      EXPECT_EQ(p.snapshot().workMin, c.want);
      EXPECT_EQ(saved().workMin, c.want);
    } else {
      p.setBreak(c.in);
      EXPECT_EQ(p.snapshot().breakMin, c.want);
      EXPECT_EQ(saved().breakMin, c.want);
    }
  }
}

TEST_F(Pomodoro, VolumeClampsAndNaNLeavesItAlone) {
  struct Case {
    double in, want;
  } cases[] = {{1.5, 1}, {-0.2, 0}, {0.35, 0.35}, {1, 1}, {0, 0},
               {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    p.setSoundVolume(c.in);
    EXPECT_EQ(p.soundSettings().soundVolume, c.want);
    EXPECT_EQ(saved().soundVolume, c.want);  // the file stays writable
  }
}

TEST_F(Pomodoro, SoundOutsideTheSetBecomesNoneAndStillSaves) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"rain", "rain"}, {"", "none"}, {"brown", "brown"}, {"RAIN", "none"},
               {"stream", "stream"}, {"ocean ", "none"}, {"ocean", "ocean"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::filesystem::remove(env.file("duskpane-prefs.json"));
    p.setSound(c.in);
    EXPECT_EQ(p.soundSettings().sound, c.want);
    EXPECT_EQ(saved().sound, c.want);
  }
}

TEST_F(Pomodoro, CardSizeClampsAndMarksTheSizeKnown) {
  p.saveCardSize(100, 1000);
  std::int64_t w, h;
  p.cardSize(w, h);
  EXPECT_EQ(w, 260);
  EXPECT_EQ(h, 700);
  EXPECT_FALSE(p.needsAutoFit());
  p.saveCardSize(701, 149);
  p.cardSize(w, h);
  EXPECT_EQ(w, 700);
  EXPECT_EQ(h, 150);
  EXPECT_EQ(saved().cardW, 700);
  EXPECT_EQ(saved().cardH, 150);
}

TEST_F(Pomodoro, SwitchesPositionAndBannerHoldAreStoredAndSaved) {
  p.setAutoFocus(false);
  p.setLiftOnBreak(false);
  p.setMuteToasts(false);
  EXPECT_FALSE(p.startWork());   // answers autoFocus
  EXPECT_FALSE(p.startBreak());  // answers liftOnBreak
  EXPECT_FALSE(p.muteToastsNow());
  p.saveXY(-1920, 40);
  p.setToastHold(true, -1);
  auto xy = p.loadXY();
  EXPECT_EQ(xy.x, -1920);
  EXPECT_EQ(xy.y, 40);
  EXPECT_TRUE(xy.haveXY);
  EXPECT_TRUE(p.toastHold().held);
  EXPECT_EQ(p.toastHold().orig, -1);
  auto f = saved();
  EXPECT_FALSE(f.autoFocus || f.liftOnBreak || f.muteToasts);
  EXPECT_EQ(f.x, -1920);
  EXPECT_TRUE(f.haveXY);
  EXPECT_TRUE(f.toastHeld);
  EXPECT_EQ(f.toastOrig, -1);
  p.setAutoFocus(true);
  EXPECT_TRUE(p.startWork());
}

TEST_F(Pomodoro, ToggleRunWalksThePhases) {
  struct Step {
    Duration advanceBy;
    enum { toggle, work, brk, reset } op;
    const char* result;  // toggleRun's answer
    const char* phase;
    bool running;
    Duration left;
  } steps[] = {
      {0s, Step::toggle, "start-work", "work", true, 25min},
      {10min, Step::toggle, "pause", "work", false, 15min},
      {1h, Step::toggle, "resume-work", "work", true, 15min},  // a pause keeps the rest, however long
      {5min, Step::toggle, "pause", "work", false, 10min},
      {0s, Step::brk, nullptr, "break", true, 5min},
      {2min, Step::toggle, "pause", "break", false, 3min},
      {0s, Step::toggle, "resume-break", "break", true, 3min},
      {0s, Step::work, nullptr, "work", true, 25min},
      {0s, Step::reset, nullptr, "idle", false, 25min},
      {0s, Step::toggle, "start-work", "work", true, 25min},  // never "resume-work" from idle
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    advance(s.advanceBy);
    switch (s.op) {
      case Step::toggle: EXPECT_EQ(p.toggleRun(), s.result); break;
      case Step::work: p.startWork(); break;
      case Step::brk: p.startBreak(); break;
      case Step::reset: p.reset(); break;
    }
    auto snap = p.snapshot();
    EXPECT_EQ(snap.phase, s.phase);
    EXPECT_EQ(snap.running, s.running);
    EXPECT_EQ(snap.left, s.left);
    EXPECT_EQ(p.remaining > 0s, !s.running && s.phase != std::string("idle"));
  }
}

TEST_F(Pomodoro, ExpiryAndAPauseTakenAfterIt) {
  p.toggleRun();
  advance(25min - 1ns);
  EXPECT_FALSE(p.expired());
  EXPECT_EQ(p.snapshot().left, 1ns);
  advance(1ns);
  EXPECT_TRUE(p.expired());
  advance(3min);  // the tick has not noticed yet
  EXPECT_EQ(p.snapshot().left, 0s);
  EXPECT_EQ(p.toggleRun(), "pause");
  EXPECT_EQ(p.remaining, 0s);
  EXPECT_FALSE(p.expired());  // paused with nothing left is not expired
  EXPECT_EQ(p.snapshot().left, 25min);
  EXPECT_EQ(p.toggleRun(), "resume-work");  // the full length again
  EXPECT_EQ(p.snapshot().left, 25min);
}

TEST_F(Pomodoro, LengthChangesAndTheRemainder) {
  struct Case {
    const char* name;
    bool inBreak;     // pause a break instead of work
    bool setWorkLen;  // change the work length (else the break length)
    Duration leftAfter;
  } cases[] = {
      {"work paused, setWork drops the rest", false, true, 40min},
      {"work paused, setBreak keeps the rest", false, false, 20min},
      {"break paused, setBreak drops the rest", true, false, 9min},
      {"break paused, setWork keeps the rest", true, true, 2min},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pomodoro m;
    m.now = [this] { return clock; };
    if (c.inBreak) {
      m.startBreak();
      advance(3min);
    } else {
      m.toggleRun();
      advance(5min);
    }
    m.toggleRun();  // pause
    if (c.setWorkLen)
      m.setWork(40);
    else
      m.setBreak(9);
    EXPECT_EQ(m.snapshot().left, c.leftAfter);
    m.toggleRun();
    EXPECT_EQ(m.snapshot().left, c.leftAfter);
  }
}

TEST_F(Pomodoro, LengthChangeWhileRunningKeepsTheEnd) {
  p.toggleRun();
  advance(5min);
  Instant end = p.endsAt;
  p.setWork(50);
  p.setBreak(50);
  EXPECT_EQ(p.endsAt, end);
  EXPECT_EQ(p.snapshot().left, 20min);
  p.startBreak();
  EXPECT_EQ(p.snapshot().left, 50min);
}

TEST_F(Pomodoro, HugeStoredLengthSaturatesInsteadOfWrapping) {
  p.workMin = std::numeric_limits<std::int64_t>::max();  // as a hand-edited file may bring in
  p.toggleRun();
  EXPECT_FALSE(p.expired());
  EXPECT_GT(p.snapshot().left, 24h * 365 * 100);
  advance(1000h);
  EXPECT_FALSE(p.expired());
}

// The work tally is kept at the model's own transitions, each with the
// reading that made it: whatever pauses come between, an interval that runs
// out has counted exactly its length, and the time a stop or a sleep leaves
// behind is never work.
TEST_F(Pomodoro, WorkTallyIsMeasuredAtTheTransitions) {
  auto ranOf = [&] { return p.workTally().ran; };
  p.toggleRun();  // start-work
  advance(4min);
  EXPECT_EQ(ranOf(), 4min) << "the running stretch counts live";
  p.toggleRun();  // pause
  advance(1h);
  EXPECT_EQ(ranOf(), 4min);
  p.toggleRun();  // resume
  advance(6min);
  EXPECT_TRUE(p.suspend());
  EXPECT_FALSE(p.suspend()) << "already paused";
  advance(3h);  // asleep, on a clock that counted on
  EXPECT_EQ(ranOf(), 10min);
  EXPECT_EQ(p.snapshot().left, 15min);
  p.toggleRun();
  advance(15min + 40s);  // the tick comes late
  EXPECT_EQ(ranOf(), 25min) << "capped at the interval's end";
  const Instant end = clock - 40s;
  EXPECT_EQ(p.workTally().ranUntil, end);
  EXPECT_EQ(p.workTally().completed, 0) << "completed at the transition, not at a look";
  EXPECT_EQ(p.advanceIfExpired().next, Expiry::Next::Break);
  WorkTally w = p.workTally();
  EXPECT_EQ(w.ran, 25min);
  EXPECT_EQ(w.completed, 1);
  EXPECT_EQ(w.ranUntil, end);
  advance(5min);  // the break is not work
  EXPECT_EQ(p.advanceIfExpired().next, Expiry::Next::Work);
  EXPECT_EQ(ranOf(), 25min);

  // Stopped mid-way: what ran stays, nothing completes.
  advance(7min);
  p.reset();
  advance(1h);
  w = p.workTally();
  EXPECT_EQ(w.ran, 32min);
  EXPECT_EQ(w.completed, 1);
}

TEST_F(Pomodoro, AnEndReachedBeforeAStopOrAPauseStillCompletes) {
  struct Case {
    const char* name;
    std::function<void(pomodoro&)> act;
  } cases[] = {
      {"stop", [](pomodoro& m) { m.reset(); }},
      {"pause", [](pomodoro& m) { m.toggleRun(); }},
      {"sleep", [](pomodoro& m) { m.suspend(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pomodoro m;
    Instant t = Instant{} + 1h;
    m.now = [&t] { return t; };
    m.toggleRun();
    t += 25min + 2s;
    c.act(m);
    const WorkTally w = m.workTally();
    EXPECT_EQ(w.ran, 25min);
    EXPECT_EQ(w.completed, 1);
    // A pause after the end keeps no remainder: the resume is a new interval.
    m.toggleRun();
    t += 1min;
    EXPECT_EQ(m.workTally().completed, 1);
  }
}

TEST(PomodoroClock, DefaultClockIsMonotonicAndStandsStillAsleep) {
  // Wall-clock changes cannot reach a running interval: the model's only
  // time source is a monotonic clock, the one that leaves out time asleep.
  static_assert(std::is_same_v<Instant::clock, std::chrono::steady_clock>);
  dptest::ScopedLocalAppData env;
  pomodoro m;
  auto before = awakeNow();
  Instant got = m.now();
  EXPECT_GE(got, before);
  EXPECT_GE(m.now(), got);
  // The sleep count only grows, and does not move by itself while awake.
  const std::int64_t slept = sleptNs();
  EXPECT_LT(std::llabs(sleptNs() - slept), 1'000'000'000LL);
}

}  // namespace
