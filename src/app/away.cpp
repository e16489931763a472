// Away from the desk: the session locked, or no input for the minutes the
// user chose. The model decides what a lock or an idle spell does to the
// interval; here the desktop's notices reach it, the card is told and the
// history follows (an idle pause takes its span back from today's focus).
#include <exception>

#include "app/app.h"
#include "base/log.h"

namespace dp {

void App::onSessionLock(bool locked) {
  try {
    // Counted like a page call, so shutdown waits for it before it saves.
    CallScope scope(*this);
    if (!scope) return;
    bool paused = false;
    {
      std::lock_guard<std::mutex> lk(runMu_);
      paused = model_.sessionLocked(locked);
      if (paused) applyRunningSize();
    }
    if (paused) logf("session locked: the running interval is paused");
    if (paused) noteFocus(true);
    emitState();
  } catch (const std::exception& e) {
    logf("panic in onSessionLock: %s", e.what());
  } catch (...) {
    logf("panic in onSessionLock: %s", "unknown fault");
  }
}

void App::noticeIdle() {
  // One question to the desktop a beat, and only while it can matter: work
  // running with the setting on, or an idle pause waiting for the return.
  const bool pending = model_.awayPending();
  if (!pending) {
    if (model_.awaySettings().idleMin <= 0) return;
    const Snapshot s = model_.snapshot();
    if (!s.running || s.phase != "work") return;
  }
  const std::int64_t ms = ops_.idleMs();
  if (ms < 0) return;  // the desktop cannot tell
  const Duration idle = std::chrono::milliseconds(ms) * idleScale;
  if (pending) {
    if (model_.backFromIdle(idle)) emitState();
    return;
  }
  bool paused = false;
  {
    std::lock_guard<std::mutex> lk(runMu_);
    paused = model_.idleFor(idle);
    if (paused) applyRunningSize();
  }
  if (!paused) return;
  logf("no input for %lld s: the running interval is paused", static_cast<long long>(ms / 1000));
  // The idle span was counted as it ran; it comes off today's focus now.
  noteFocus(true);
}

State App::SetPauseOnLock(bool on) {
  model_.setPauseOnLock(on);
  return stateNow();
}

State App::SetIdleMinutes(std::int64_t minutes) {
  model_.setIdleMinutes(minutes);
  return stateNow();
}

void App::fillAwayState(State& s) {
  const AwaySettings a = model_.awaySettings();
  s.PauseOnLock = a.pauseOnLock;
  s.IdleMin = a.idleMin;
  const AwayNotice n = model_.awayNotice();
  s.Away = n.why == AwayNotice::Why::Locked ? "locked" : n.why == AwayNotice::Why::Idle ? "idle" : "";
  s.AwaySec = std::chrono::duration_cast<std::chrono::seconds>(n.away).count();
  s.AwayBack = n.back;
}

}  // namespace dp
