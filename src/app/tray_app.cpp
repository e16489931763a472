// The notification icon's side of the App: its look follows the state the
// page is sent, and its menu does what the card's buttons and shortcuts do.
#include <exception>

#include "app/app.h"
#include "base/log.h"

namespace dp {

void App::startTray() {
  if (!tray) return;
  if (!tray->start(trayLookOf(stateNow()), [this](TrayCommand c) { onTrayCommand(c); })) {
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

State App::HideCard() {
  WindowShell* s = ctx.load();
  if (s && !shuttingDown.load() && tray && tray->shown() && model_.closeToTrayOn()) s->hide();
  return stateNow();
}

}  // namespace dp
