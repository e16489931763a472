// Long breaks and the chime at each end: the bound methods and their State
// keys.
#include "app/app.h"

namespace dp {

State App::SetLongBreakEvery(std::int64_t n) {
  model_.setLongBreakEvery(n);
  return stateNow();
}

State App::SetLongBreakMinutes(std::int64_t minutes) {
  model_.setLongBreakMinutes(minutes);
  return stateNow();
}

State App::SetChimeOn(bool on) {
  model_.setChimeOn(on);
  return stateNow();
}

State App::SetChimeVolume(double v) {
  model_.setChimeVolume(v);
  return stateNow();
}

void App::fillLongBreakState(State& s) {
  const ChimeSettings chime = model_.chimeSettings();
  s.ChimeOn = chime.on;
  s.ChimeVolume = chime.volume;
  const LongBreakSet set = model_.longBreakSet();
  s.LongBreakEvery = set.every;
  s.LongBreakMin = set.minutes;
  s.SetDone = set.done;
  s.LongBreak = set.longBreak;
}

}  // namespace dp
