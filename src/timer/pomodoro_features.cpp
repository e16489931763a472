// The settings of the global shortcuts and of the dimming strength.
#include <algorithm>

#include "timer/pomodoro.h"

namespace dp {

// The lock is released before save(), which takes saveMu and then mu itself; calling it with mu
// still held would block on a non-recursive mutex.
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

bool pomodoro::setHotkeyStartPauseKeys(const KeyCombo& c) {
  {
    std::lock_guard<std::mutex> lk(mu);
    // An empty text means no combination a shortcut may have, and the two shortcuts may never
    // share one; either refusal stores and saves nothing.
    if (keyComboText(c).empty() || c == hotkeyDimKeys) return false;
    hotkeyStartPauseKeys = c;
  }
  save();
  return true;
}

bool pomodoro::setHotkeyDimKeys(const KeyCombo& c) {
  {
    std::lock_guard<std::mutex> lk(mu);
    if (keyComboText(c).empty() || c == hotkeyStartPauseKeys) return false;
    hotkeyDimKeys = c;
  }
  save();
  return true;
}

void pomodoro::setCloseToTray(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu);
    closeToTray = on;
  }
  save();
}

bool pomodoro::closeToTrayOn() {
  std::lock_guard<std::mutex> lk(mu);
  return closeToTray;
}

void pomodoro::setStartInTray(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu);
    startInTray = on;
  }
  save();
}

bool pomodoro::startInTrayOn() {
  std::lock_guard<std::mutex> lk(mu);
  return startInTray;
}

void pomodoro::setDimStrength(std::int64_t percent) {
  storeDimStrength(percent);
  save();
}

std::int64_t pomodoro::storeDimStrength(std::int64_t percent) {
  std::lock_guard<std::mutex> lk(mu);
  // Out-of-range values are pulled in, not refused: 95 becomes 90 and 10 becomes 40.
  dimStrength = std::clamp(percent, kDimStrengthMin, kDimStrengthMax);
  return dimStrength;
}

void pomodoro::saveCoalesced() {
  {
    std::lock_guard<std::mutex> lk(coalesceMu);
    if (coalescedSaving) {
      // The writer copies the model after this: our change is in its next write.
      coalescedAgain = true;
      return;
    }
    coalescedSaving = true;
  }
  for (;;) {
    save();
    std::lock_guard<std::mutex> lk(coalesceMu);
    // Checked under coalesceMu: a caller arriving during the save either set coalescedAgain before
    // this look, and gets another pass, or finds coalescedSaving false and writes itself.
    if (!coalescedAgain) {
      coalescedSaving = false;
      return;
    }
    coalescedAgain = false;
  }
}

FeatureSettings pomodoro::featureSettings() {
  std::lock_guard<std::mutex> lk(mu);
  // One hold of mu, so the five values are from one moment.
  return FeatureSettings{hotkeyStartPause, hotkeyDim, dimStrength, hotkeyStartPauseKeys, hotkeyDimKeys};
}

}  // namespace dp
