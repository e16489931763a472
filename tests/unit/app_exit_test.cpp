// Page calls still running when the program ends: the App outlives every
// call that got in, and calls that come once shut-down has begun are refused.
// Under AddressSanitizer a call that outlived its App would be reported.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <thread>

#include "app_fakes.h"
#include "app/dispatch.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

// A window list that takes as long as the test says (a hung window, say).
class SlowListOps : public fake::Ops {
 public:
  using fake::Ops::Ops;
  std::vector<WindowInfo> listWindows() override {
    std::unique_lock<std::mutex> lk(m);
    entered = true;
    cv.notify_all();
    cv.wait(lk, [this] { return released; });
    return {{"42", "Editor", ""}};
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(m);
    released = true;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false;
};

TEST(Exit, TheAppOutlivesASlowCallAndRefusesLateOnes) {
  fake::useTempCacheDir();
  fake::Shell shell;
  SlowListOps ops(shell);
  pomodoro model;
  auto app = std::make_unique<App>(model, ops, &shell);
  app->timing.tick = std::chrono::hours(1);
  app->timing.borderRepeats = 0;
  app->callGrace = 20ms;
  app->startup(shell);

  CallResult pick;
  std::atomic<bool> destroyed{false};
  std::thread call([&] { pick = dispatchCall(*app, "PickWindow", "[]"); });
  ops.waitEntered();

  App* raw = app.get();
  std::thread exit([&] {
    raw->shutdown();  // waits its grace, then goes on without the call
    app.reset();
    destroyed = true;
  });
  // Shut-down has begun: a new call is refused and changes nothing.
  while (!raw->shuttingDown.load()) std::this_thread::sleep_for(1ms);
  const CallResult late = dispatchCall(*raw, "Start", "[]");
  EXPECT_FALSE(late.ok);
  EXPECT_FALSE(model.snapshot().running);

  // Past the grace the App is still there, waiting for the call.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(destroyed.load());
  ops.release();
  call.join();
  exit.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_TRUE(pick.ok);
  EXPECT_NE(pick.json.find("Editor"), std::string::npos);
}

// A Start still on its way when the program quits posts its show before
// shut-down hides the overlay, so the final hide is the last word.
class OrderedOps : public fake::Ops {
 public:
  using fake::Ops::Ops;
  void post(unsigned msg, std::uintptr_t wParam) override {
    fake::Ops::post(msg, wParam);
    record(msg == msgShowSmoke ? "show" : msg == msgHideSmoke ? "post hide" : "post");
  }
  void hideSmoke() override { record("hideSmoke"); }
  void record(const char* what) {
    std::lock_guard<std::mutex> lk(m);
    seq.push_back(what);
  }
  std::mutex m;
  std::vector<std::string> seq;
};

TEST(Exit, ShutdownWaitsForAStartUnderWayBeforeItsFinalHide) {
  fake::useTempCacheDir();
  fake::Shell shell;
  OrderedOps ops(shell);
  ops.setTargets({0x20});
  pomodoro model;
  App app(model, ops, &shell);
  app.timing.tick = std::chrono::hours(1);
  app.timing.borderRepeats = 0;
  app.startup(shell);

  std::mutex m;
  std::condition_variable cv;
  bool held = false, released = false;
  app.atStep = [&](const char* step) {
    if (std::string(step) != "start:decided") return;
    std::unique_lock<std::mutex> lk(m);
    held = true;
    cv.notify_all();
    cv.wait(lk, [&] { return released; });
  };
  std::thread call([&] { dispatchCall(app, "Start", "[]"); });
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return held; });
  }
  std::thread quit([&] { app.shutdown(); });
  while (!app.shuttingDown.load()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // a shutdown that does not wait is done by now
  {
    std::lock_guard<std::mutex> lk(m);
    released = true;
    cv.notify_all();
  }
  call.join();
  quit.join();
  std::lock_guard<std::mutex> lk(ops.m);
  EXPECT_EQ(ops.seq, (std::vector<std::string>{"show", "hideSmoke"}));
}

}  // namespace
}  // namespace dp
