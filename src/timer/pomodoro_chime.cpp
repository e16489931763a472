// The chime at each interval's end: its switch and its volume.
#include <cmath>

#include "timer/pomodoro.h"

namespace dp {

void pomodoro::setChimeOn(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu);
    chimeOn = on;
  }
  save();
}

void pomodoro::setChimeVolume(double v) {
  {
    std::lock_guard<std::mutex> lk(mu);
    // As the ambient volume: NaN could never be written to the file again.
    if (!std::isnan(v)) chimeVolume = v < 0 ? 0 : v > 1 ? 1 : v;
  }
  save();
}

ChimeSettings pomodoro::chimeSettings() {
  std::lock_guard<std::mutex> lk(mu);
  return ChimeSettings{chimeOn, chimeVolume};
}

}  // namespace dp
