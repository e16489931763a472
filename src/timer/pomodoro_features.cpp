// The settings of the global shortcuts and of the dimming strength.
#include <algorithm>

#include "timer/pomodoro.h"

namespace dp {

void pomodoro::setHotkeyStartPause(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu);
    hotkeyStartPause = on;
  }
  save();
}

void pomodoro::setHotkeyDim(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu);
    hotkeyDim = on;
  }
  save();
}

void pomodoro::setDimStrength(std::int64_t percent) {
  {
    std::lock_guard<std::mutex> lk(mu);
    dimStrength = std::clamp(percent, kDimStrengthMin, kDimStrengthMax);
  }
  save();
}

FeatureSettings pomodoro::featureSettings() {
  std::lock_guard<std::mutex> lk(mu);
  return FeatureSettings{hotkeyStartPause, hotkeyDim, dimStrength};
}

}  // namespace dp
