// Today's focus, the global shortcuts and the dimming strength: the bound
// methods, the State keys that follow "autoFitCard", and the hotkey actions.
#include <chrono>
#include <exception>

#include "app/app.h"
#include "base/log.h"

namespace dp {

namespace {

std::int64_t msOf(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

void App::noteFocus(bool saveNow) {
  const bool due = history.observe([this] {
    // The model measured the work at its own transitions; the look only
    // carries the tally over, so nothing between a change and this look is
    // lost or counted twice.
    const WorkTally w = model_.workTally();
    FocusObservation o;
    o.monoMs = msOf(w.at.time_since_epoch());
    o.workMs = msOf(w.ran);
    o.workUntilMs = msOf(w.ranUntil.time_since_epoch());
    o.completed = w.completed;
    return o;
  });
  if (due || saveNow) history.save();
}

void App::fillFeatureState(State& s) {
  const DayTotal today = history.today();
  // To the nearest second: a look lands a few microseconds after the clock
  // reading it stands for, which must not turn a full minute into 0:59.
  s.TodayFocusSec = (today.focusMs + 500) / 1000;
  s.TodayIntervals = today.intervals;
  for (const DaySummary& d : history.lastDays(7)) {
    s.Week.push_back(WeekDay{dayText(d.day), (d.total.focusMs + 500) / 1000, d.total.intervals});
  }
  const FeatureSettings f = model_.featureSettings();
  s.HotkeyStartPause = f.hotkeyStartPause;
  s.HotkeyDim = f.hotkeyDim;
  const HotkeysTaken taken = ops_.hotkeysTaken();
  s.HotkeyStartPauseTaken = f.hotkeyStartPause && taken.startPause;
  s.HotkeyDimTaken = f.hotkeyDim && taken.dim;
  if (f.hotkeyStartPause) {
    s.HotkeyStartPauseTypes = taken.startPauseTypes;
    s.HotkeyStartPauseError = taken.startPauseError;
  }
  if (f.hotkeyDim) {
    s.HotkeyDimTypes = taken.dimTypes;
    s.HotkeyDimError = taken.dimError;
  }
  s.DimStrength = f.dimStrength;
  s.HotkeyStartPauseKeys = keyComboText(f.startPauseKeys);
  s.HotkeyDimKeys = keyComboText(f.dimKeys);
}

void App::applyFeatureSettings() {
  {
    std::lock_guard<std::mutex> lk(dimMu_);
    ops_.setDimAlpha(dimAlpha(model_.featureSettings().dimStrength));
  }
  const FeatureSettings f = model_.featureSettings();
  const bool held = shortcutCapture_.load();
  ops_.setHotkeyCombos(f.hotkeyStartPause && !held, f.hotkeyDim && !held, f.startPauseKeys, f.dimKeys,
                       [this](int id) { onHotkey(id); });
}

State App::SetDimStrength(std::int64_t percent) {
  {
    // The value and its alpha land together, in the order of the steps: the
    // overlay ends at the strength the slider and the file show, and it
    // follows the slider without waiting for the disk.
    std::lock_guard<std::mutex> lk(dimMu_);
    ops_.setDimAlpha(dimAlpha(model_.storeDimStrength(percent)));
  }
  model_.saveCoalesced();
  return stateNow();
}

State App::SetHotkeyStartPause(bool on) {
  model_.setHotkeyStartPause(on);
  applyFeatureSettings();
  return stateNow();
}

State App::SetHotkeyDim(bool on) {
  model_.setHotkeyDim(on);
  applyFeatureSettings();
  return stateNow();
}

State App::SetHotkeyStartPauseKeys(const std::string& keys) {
  const auto c = parseKeyCombo(keys);
  if (c && model_.setHotkeyStartPauseKeys(*c)) applyFeatureSettings();
  return stateNow();
}

State App::SetShortcutCapture(bool on) {
  if (shortcutCapture_.exchange(on) != on) applyFeatureSettings();
  return stateNow();
}

State App::SetHotkeyDimKeys(const std::string& keys) {
  const auto c = parseKeyCombo(keys);
  if (c && model_.setHotkeyDimKeys(*c)) applyFeatureSettings();
  return stateNow();
}

void App::toggleDim() {
  if (ops_.smokeOn()) {
    ops_.post(msgHideSmoke, 0);
  } else if (ops_.hasTargets()) {
    ops_.post(msgShowSmoke, 0);
  } else {
    openPicker();
  }
}

void App::onHotkey(int id) {
  // Counted like a page call, so shutdown waits for it before it saves.
  CallScope scope(*this);
  if (!scope) return;
  try {
    if (id == kHotkeyStartPause) {
      // The same decision as Space on the card.
      if (model_.snapshot().running) {
        Pause();
      } else {
        Start();
      }
    } else if (id == kHotkeyDim) {
      toggleDim();
    }
    emitState();
  } catch (const std::exception& e) {
    logf("panic in onHotkey: %s", e.what());
  } catch (...) {
    logf("panic in onHotkey: %s", "unknown fault");
  }
}

}  // namespace dp
