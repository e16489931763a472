// Jobs started with nobody waiting for them all run, also when many are
// started at once from several threads (as page calls arrive).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/detached.h"

namespace dp {
namespace {

TEST(Detached, EveryJobStartedRunsOnce) {
  constexpr int kStarters = 4;
  constexpr int kJobsEach = 1500;
  std::atomic<int> ran{0};
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<int> started{0};
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([&] {
      for (int i = 0; i < kJobsEach; ++i) {
        if (startDetached([&] {
              ran.fetch_add(1);
              std::lock_guard<std::mutex> lk(mu);
              cv.notify_all();
            })) {
          started.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : starters) t.join();
  EXPECT_EQ(started.load(), kStarters * kJobsEach);
  std::unique_lock<std::mutex> lk(mu);
  // A liveness bound, not a speed target: the jobs are trivial.
  cv.wait_for(lk, std::chrono::seconds(120), [&] { return ran.load() == started.load(); });
  EXPECT_EQ(ran.load(), started.load());
}

}  // namespace
}  // namespace dp
