// The daily focus goal: its bound method and its State keys.
#include "app/app.h"

namespace dp {

State App::SetDailyGoal(std::int64_t minutes) {
  model_.setGoalMinutes(minutes);
  return stateNow();
}

void App::fillGoalState(State& s) {
  s.GoalMin = model_.goalMinutes();
  s.GoalStreak = history.goalStreak(s.GoalMin);
}

}  // namespace dp
