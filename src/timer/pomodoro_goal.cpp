// The daily focus goal's setting.
#include "timer/daily_goal.h"
#include "timer/pomodoro.h"

namespace dp {

void pomodoro::setGoalMinutes(std::int64_t n) {
  {
    std::lock_guard<std::mutex> lk(mu);
    goalMin = goalMinutesFrom(n);
  }
  save();
}

std::int64_t pomodoro::goalMinutes() {
  std::lock_guard<std::mutex> lk(mu);
  return goalMin;
}

}  // namespace dp
