// The state record, the events and the bound methods of the page bridge.
#include <charconv>
#include <exception>

#include "app/window_list_json.h"
#include "app/app.h"
#include "base/log.h"

namespace dp {

namespace {

// A window id as the picker hands it out: unsigned decimal, digits only,
// below 2^64.
bool readWindowId(const std::string& s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out, 10);
  return ec == std::errc() && p == end;
}

}  // namespace

State App::stateNow() {
  State s;
  const Snapshot snap = model_.snapshot();
  const Switches sw = model_.settings();
  const SoundSettings snd = model_.soundSettings();
  const std::vector<hwnd_t> kept = ops_.targetsSnapshot();

  s.Phase = snap.phase;
  s.Running = snap.running;
  s.RemainingSec = remainingSecFrom(snap.left);
  s.WorkMin = snap.workMin;
  s.BreakMin = snap.breakMin;
  s.AutoFocus = sw.autoFocus;
  s.LiftOnBreak = sw.liftOnBreak;
  s.MuteToasts = sw.muteToasts;
  s.Sound = snd.sound;
  s.SoundVolume = snd.soundVolume;
  s.TargetTitles.reserve(kept.size());
  for (hwnd_t h : kept) s.TargetTitles.push_back(ops_.windowTitle(h));
  if (WindowShell* sh = shell()) {
    int w = 0, h = 0;
    sh->size(w, h);
    s.WindowW = w;
    s.WindowH = h;
  }
  s.SmokeOn = ops_.smokeOn();
  s.Picking = picking.load();
  s.AutoFitCard = model_.needsAutoFit();
  s.HasTarget = !kept.empty();
  fillFeatureState(s);
  if (loginStart) {
    const LoginStartStatus login = loginStart->status();
    s.StartAtLogin = login.on;
    s.StartAtLoginBlocked = login.blocked;
  }
  s.CloseToTray = model_.closeToTrayOn();
  s.TrayShown = tray && tray->shown();
  s.StartInTray = model_.startInTrayOn();
  fillLongBreakState(s);
  fillGoalState(s);
  fillAwayState(s);
  return s;
}

void App::emitState() {
  WindowShell* sh = ctx.load();
  if (!sh || shuttingDown.load()) return;
  try {
    const State s = stateNow();
    // The icon keeps its own last look: touched once a minute at most.
    if (tray) tray->update(trayLookOf(s, ops_.cardBuried()));
    const std::string bytes = stateJson(s);
    {
      std::lock_guard<std::mutex> lk(emitMu);
      const bool same = bytes == lastEmit;
      lastEmit = bytes;
      if (same) return;
    }
    sh->emit("state", bytes);
  } catch (const std::exception& e) {
    logf("panic in emitState: %s", e.what());
  } catch (...) {
    logf("panic in emitState: %s", "unknown fault");
  }
}

void App::openPicker() {
  const std::vector<WindowInfo> list = ops_.listWindows();
  resizeForPicker();
  if (WindowShell* sh = ctx.load()) sh->emit("open-picker", windowListJsonText(list));
  emitState();
}

State App::GetState() { return stateNow(); }

State App::Start() {
  bool picker = false;
  {
    std::lock_guard<std::mutex> lk(runMu_);
    if (!model_.snapshot().running) {
      const std::string r = model_.toggleRun();
      applyRunningSize();
      const bool focus = (r == "start-work" || r == "resume-work") && model_.settings().autoFocus;
      step("start:decided");
      // Posted before the lock goes, so a Stop that follows hides after it.
      if (focus) picker = !showIfKeptLocked();
    }
  }
  if (picker) openPicker();
  return stateNow();
}

State App::Pause() {
  bool paused = false;
  {
    std::lock_guard<std::mutex> lk(runMu_);
    if (model_.snapshot().running) {
      model_.toggleRun();
      paused = true;
      applyRunningSize();
    }
  }
  // What ran so far goes to the disk, outside the run lock like Stop's.
  if (paused) noteFocus(true);
  return stateNow();
}

State App::Stop() {
  step("stop:enter");
  {
    std::lock_guard<std::mutex> lk(runMu_);
    model_.reset();
    ops_.post(msgHideSmoke, 0);
    applyRunningSize();
  }
  // Written outside the run lock: a Start or Pause never waits on the disk.
  noteFocus(true);
  model_.flush();  // the set Stop ended
  return stateNow();
}

State App::SetWorkMinutes(std::int64_t minutes) {
  model_.setWork(minutes);
  return stateNow();
}

State App::SetBreakMinutes(std::int64_t minutes) {
  model_.setBreak(minutes);
  return stateNow();
}

State App::SetAutoFocus(bool on) {
  model_.setAutoFocus(on);
  return stateNow();
}

State App::SetLiftOnBreak(bool on) {
  model_.setLiftOnBreak(on);
  return stateNow();
}

State App::SetSound(const std::string& name) {
  model_.setSound(name);
  // The running card is taller with a sound.
  if (model_.snapshot().running) applyRunningSize();
  return stateNow();
}

State App::SetSoundVolume(double volume) {
  model_.setSoundVolume(volume);
  return stateNow();
}

State App::SetMuteToasts(bool on) {
  ops_.setMuteToasts(model_, on);
  return stateNow();
}

std::vector<WindowInfo> App::PickWindow() {
  std::vector<WindowInfo> list = ops_.listWindows();
  resizeForPicker();
  emitState();
  return list;
}

State App::SelectWindows(const std::vector<std::string>& ids) {
  ops_.post(msgResetTargetList, 0);
  for (const std::string& id : ids) {
    std::uint64_t v = 0;
    if (readWindowId(id, v)) ops_.post(msgAddTarget, static_cast<std::uintptr_t>(v));
  }
  ops_.post(msgShowSmoke, 0);
  resizeForCard();
  return stateNow();
}

State App::CancelPick() {
  leavePicker();
  return stateNow();
}

State App::FocusTarget(std::int64_t position) {
  // Out-of-range positions (also negative ones, which wrap) are the
  // controller's to ignore.
  ops_.post(msgFocusTarget, static_cast<std::uintptr_t>(position));
  return stateNow();
}

State App::ClearTargets() {
  ops_.post(msgClearTargets, 0);
  return stateNow();
}

}  // namespace dp
