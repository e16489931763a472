// Run-state decisions against each other: the tick's expiry, Start and Stop
// racing on different threads. Whatever the interleaving, the last decision
// wins, both in the model and in the last show or hide posted for it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <random>
#include <thread>

#include "app_fakes.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using fake::Post;
using fake::Rig;

// The last show or hide among the posts, or 0 when there is none.
unsigned lastShowOrHide(const std::vector<Post>& posts) {
  for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
    if (it->msg == msgShowSmoke || it->msg == msgHideSmoke) return it->msg;
  }
  return 0;
}

// Holds the first thread that reaches `holdAt` until released, and tells
// when a thread has entered Stop.
class StepGate {
 public:
  explicit StepGate(std::string holdAt) : holdAt_(std::move(holdAt)) {}

  void operator()(const char* step) {
    std::unique_lock<std::mutex> lk(mu_);
    if (std::string(step) == "stop:enter") {
      stopEntered_ = true;
      cv_.notify_all();
      return;
    }
    if (holdAt_ != step || held_) return;
    held_ = true;
    cv_.notify_all();
    cv_.wait(lk, [this] { return released_; });
  }
  void waitHeld() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return held_; });
  }
  void waitStopEntered() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return stopEntered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string holdAt_;
  bool held_ = false, released_ = false, stopEntered_ = false;
};

// Auto-focus and lift-on-break on, and a window kept.
void focusOn(Rig& r) {
  r.model.setAutoFocus(true);
  r.model.setLiftOnBreak(true);
  r.ops.setTargets({0x20});
}

// A break that has just ended (set up by focusOn): the tick's next look
// starts work and posts the show.
void breakJustEnded(Rig& r) {
  r.app.Start();
  r.clock.advance(25min);
  r.app.handleExpiry();  // into the break
  r.clock.advance(5min);
  r.ops.clearRecords();
}

// Runs `first` until it reaches the gate's step, then Stop on another
// thread; gives a Stop that is not held back every chance to finish before
// the first thread goes on (a bound for the faulty case, never an assertion).
void stopWhileHeld(Rig& r, StepGate& gate, const std::function<void()>& first) {
  r.app.atStep = [&gate](const char* s) { gate(s); };
  std::thread a(first);
  gate.waitHeld();
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
  std::thread b([&] {
    r.app.Stop();
    std::lock_guard<std::mutex> lk(m);
    stopped = true;
    cv.notify_all();
  });
  gate.waitStopEntered();
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait_for(lk, 200ms, [&] { return stopped; });
  }
  gate.release();
  a.join();
  b.join();
  r.app.atStep = nullptr;
}

TEST(RunState, StopDuringTheTicksExpiryEndsIdleAndHiddenLast) {
  Rig r;
  focusOn(r);
  breakJustEnded(r);
  StepGate gate("expiry:decided");
  stopWhileHeld(r, gate, [&] { r.app.handleExpiry(); });

  const Snapshot s = r.model.snapshot();
  EXPECT_EQ(s.phase, "idle");
  EXPECT_FALSE(s.running);
  const auto posts = r.ops.postsNow();
  // The expiry's show went out before Stop's hide, not after it.
  EXPECT_EQ(posts, (std::vector<Post>{{msgShowSmoke, 0}, {msgHideSmoke, 0}}));
}

TEST(RunState, StopDuringStartsFocusEndsIdleAndHiddenLast) {
  Rig r;
  r.ops.setTargets({0x20});
  StepGate gate("start:decided");
  stopWhileHeld(r, gate, [&] { r.app.Start(); });

  EXPECT_EQ(r.model.snapshot().phase, "idle");
  EXPECT_EQ(r.ops.postsNow(), (std::vector<Post>{{msgShowSmoke, 0}, {msgHideSmoke, 0}}));
  // And the card went back to its idle size and place after the running one.
  EXPECT_FALSE(r.app.docked);
  EXPECT_EQ(r.shell.sz(), std::make_pair(300, 330));
}

TEST(RunState, ExpiryIsOneStepOfTheModel) {
  struct Case {
    const char* name;
    bool fromBreak;
    Duration after;
    Expiry::Next next;
    const char* phase;
  } cases[] = {
      {"work, time left", false, 25min - 1ns, Expiry::Next::None, "work"},
      {"work ends", false, 25min, Expiry::Next::Break, "break"},
      {"break ends", true, 5min, Expiry::Next::Work, "work"},
  };
  for (const auto& c : cases) {
    pomodoro m;
    fake::Clock clock;
    clock.attach(m);
    m.liftOnBreak = false;
    m.autoFocus = true;
    m.toggleRun();
    if (c.fromBreak) {
      clock.advance(25min);
      ASSERT_EQ(m.advanceIfExpired().next, Expiry::Next::Break);
    }
    clock.advance(c.after);
    const Expiry e = m.advanceIfExpired();
    EXPECT_EQ(e.next, c.next) << c.name;
    EXPECT_EQ(m.snapshot().phase, c.phase) << c.name;
    if (c.next == Expiry::Next::Break) {
      EXPECT_FALSE(e.follow) << c.name;  // liftOnBreak
    } else if (c.next == Expiry::Next::Work) {
      EXPECT_TRUE(e.follow) << c.name;  // autoFocus
    }
  }
  // Paused or stopped, an end instant in the past is no expiry.
  pomodoro m;
  fake::Clock clock;
  clock.attach(m);
  m.toggleRun();
  clock.advance(30min);
  m.reset();
  EXPECT_EQ(m.advanceIfExpired().next, Expiry::Next::None);
  EXPECT_EQ(m.snapshot().phase, "idle");
}

// A reusable meeting point for a fixed number of threads. (The library's
// std::barrier can lose a wake-up in the Windows build's runtime and hang.)
class Meeting {
 public:
  explicit Meeting(int parties) : parties_(parties) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lk(mu_);
    const unsigned round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lk, [&] { return round_ != round; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int parties_;
  int arrived_ = 0;
  unsigned round_ = 0;
};

// Many runs of each race under ThreadSanitizer, counting the outcomes where
// the last decision lost: idle with a show posted last, or running with a
// hide posted last.
TEST(RunStateStress, RacingDecisionsNeverLeaveTheOverlayAgainstTheModel) {
  constexpr int kRuns = 4000;
  Rig r;
  focusOn(r);
  Meeting sync(3);
  std::function<void()> left, right;
  std::atomic<bool> done{false};
  // Each side starts after a random short spin, so over the runs their
  // offsets sweep across every gap between the steps of the other.
  auto worker = [&](std::function<void()>& job, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> spin(0, 1500);
    for (;;) {
      sync.arrive_and_wait();
      if (done.load()) return;
      for (int k = spin(rng); k > 0; --k) std::atomic_signal_fence(std::memory_order_seq_cst);
      job();
      sync.arrive_and_wait();
    }
  };
  std::thread t1(worker, std::ref(left), 1u), t2(worker, std::ref(right), 2u);

  int badExpiry = 0, badStart = 0, runningAfterStop = 0, startWon = 0;
  for (int i = 0; i < kRuns; ++i) {
    // The tick's expiry against Stop.
    r.app.Stop();
    breakJustEnded(r);
    left = [&] { r.app.handleExpiry(); };
    right = [&] { r.app.Stop(); };
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    const Snapshot s = r.model.snapshot();
    if (s.running || s.phase != "idle") ++runningAfterStop;
    if (lastShowOrHide(r.ops.postsNow()) != msgHideSmoke) ++badExpiry;

    // Start against Stop, from idle.
    r.app.Stop();
    r.ops.clearRecords();
    left = [&] { r.app.Start(); };
    right = [&] { r.app.Stop(); };
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    const Snapshot t = r.model.snapshot();
    const unsigned last = lastShowOrHide(r.ops.postsNow());
    if (t.running) {
      ++startWon;
      if (last != msgShowSmoke) ++badStart;
    } else if (last != msgHideSmoke) {
      ++badStart;
    }
  }
  done = true;
  sync.arrive_and_wait();
  t1.join();
  t2.join();

  EXPECT_EQ(runningAfterStop, 0);
  EXPECT_EQ(badExpiry, 0);
  EXPECT_EQ(badStart, 0);
  std::printf("[ figures ] %d runs each; Start won %d of its races with Stop\n", kRuns, startWon);
}

}  // namespace
}  // namespace dp
