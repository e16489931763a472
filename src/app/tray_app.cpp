// The notification icon's side of the App: its look follows the state the
// page is sent, and its menu does what the card's buttons and shortcuts do.
#include <exception>

#include "app/app.h"
#include "base/log.h"

namespace dp {

void App::startTray() {
  if (!tray) return;
  if (!tray->start(trayLookOf(stateNow(), ops_.cardBuried()), [this](TrayCommand c) { onTrayCommand(c); })) {
    logf("tray: no notification icon");
  }
}

void App::onTrayCommand(TrayCommand c) {
  switch (c) {
    case TrayCommand::startPause:
      onHotkey(kHotkeyStartPause);  // the same decision as Space on the card
      return;
    case TrayCommand::dim:
      onHotkey(kHotkeyDim);
      return;
    case TrayCommand::show:
      onSecondInstance();
      return;
    case TrayCommand::quit:
      Quit();
      return;
    case TrayCommand::stop: {
      CallScope scope(*this);
      if (!scope) return;
      try {
        Stop();
        emitState();
      } catch (const std::exception& e) {
        logf("panic in tray command: %s", e.what());
      }
      return;
    }
  }
}

State App::SetCloseToTray(bool on) {
  model_.setCloseToTray(on);
  return stateNow();
}

State App::SetStartInTray(bool on) {
  model_.setStartInTray(on);
  // An entry written before it said its start is the session's would start
  // the card on the screen whatever this says: written again now.
  if (on && loginStart) loginStart->followExecutable();
  return stateNow();
}

void App::beginTrayWait() {
  if (!atLogin || !tray || !model_.startInTrayOn()) return;
  {
    std::lock_guard<std::mutex> lk(trayWaitMu_);
    trayWaitUntil_ = std::chrono::steady_clock::now() + timing.trayWait;
    trayWait_ = true;
  }
  // An icon shown already (Windows adds it at once) takes the card now.
  endTrayWaitIfDue();
}

void App::endTrayWaitIfDue() {
  WindowShell* s = ctx.load();
  std::uint64_t asks = 0;
  {
    std::lock_guard<std::mutex> lk(trayWaitMu_);
    if (!trayWait_ || !s || shuttingDown.load()) return;
    if (!(tray && tray->shown())) {
      if (std::chrono::steady_clock::now() < trayWaitUntil_) return;
      trayWait_ = false;
      logf("start at login: no notification icon came; the card stays on the screen");
      return;
    }
    trayWait_ = false;
    // Switched off meanwhile: the card stays.
    if (!model_.startInTrayOn()) return;
    asks = showAsks_;
    hiddenToTray_ = true;
  }
  // Outside the lock: a hide can wait for the card's UI thread, which may be
  // the one asking for a Show.
  logf("start at login: the card waits in the notification area");
  s->hide();
  bool again;
  {
    std::lock_guard<std::mutex> lk(trayWaitMu_);
    again = showAsks_ != asks;
  }
  // A Show asked while the hide was on its way has the last word.
  if (again) {
    s->unminimise();
    s->show();
  }
}

void App::followTrayIcon() {
  endTrayWaitIfDue();
  WindowShell* s = ctx.load();
  if (!s || shuttingDown.load()) return;
  {
    std::lock_guard<std::mutex> lk(trayWaitMu_);
    if (!hiddenToTray_ || (tray && tray->shown())) return;
    hiddenToTray_ = false;
  }
  logf("tray: the notification icon went; the card is shown again");
  s->unminimise();
  s->show();
}

State App::HideCard() {
  WindowShell* s = ctx.load();
  if (s && !shuttingDown.load() && tray && tray->shown() && model_.closeToTrayOn()) {
    {
      std::lock_guard<std::mutex> lk(trayWaitMu_);
      hiddenToTray_ = true;
    }
    s->hide();
  }
  return stateNow();
}

}  // namespace dp
