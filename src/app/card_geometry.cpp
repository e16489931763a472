// The card window's size, docking and remembered place.
#include <algorithm>
#include <climits>

#include "app/app.h"
#include "base/log.h"

namespace dp {

namespace {
int toInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }
std::int32_t toI32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

void App::setShellSize(std::int64_t w, std::int64_t h) {
  if (WindowShell* sh = shell()) sh->setSize(toInt(w), toInt(h));
}

Size App::baseSize() {
  std::lock_guard<std::mutex> g(geoMu);
  return baseSizeLocked();
}

Size App::baseSizeLocked() {
  if (!model_.snapshot().running) {
    Size s;
    model_.cardSize(s.w, s.h);
    return s;
  }
  return runningSize(model_.soundSettings().sound, ops_.targetsSnapshot().size(), fitExtra);
}

void App::setSizeAndDockLocked(std::int64_t w, std::int64_t h) {
  setShellSize(w, h);
  // Recorded so that pollSize does not take the program's own size for the user's.
  lastSizeW = w;
  lastSizeH = h;
  reapplyBorder();
  syncDockLocked();
}

void App::syncDockLocked() {
  if (pickerActive) return;
  const hwnd_t hwnd = ops_.mainAppHwnd();
  if (hwnd == 0) return;
  std::lock_guard<std::mutex> dl(dockMu);
  if (model_.snapshot().phase != "idle") {
    if (!docked.load()) {
      int x = 0, y = 0;
      if (WindowShell* sh = shell()) sh->position(x, y);
      preDockX = x;
      preDockY = y;
      docked.store(true);
    }
    // Also when already docked, so a new size stays in the corner.
    dockBottomRight(hwnd, kDockMargin);
  } else if (docked.load()) {
    docked.store(false);
    if (onscreen(preDockX, preDockY)) moveWindowTo(hwnd, preDockX, preDockY);
  }
}

bool App::workAreaOf(hwnd_t hwnd, rect& out) { return ops_.workArea(hwnd, out); }

void App::dockBottomRight(hwnd_t hwnd, std::int32_t margin) {
  rect wa;
  if (!workAreaOf(hwnd, wa)) return;
  std::int32_t x = 0, y = 0;
  const rect r = ops_.windowRect(hwnd);
  if (ops_.logicalDockMargin()) margin = scaledMargin(margin, r);
  dockPosition(wa, r, margin, x, y);
  moveWindowTo(hwnd, x, y);
}

std::int32_t App::scaledMargin(std::int32_t margin, const rect& physical) {
  // The card's scale: its device width over the width the shell gave it.
  int w = 0, h = 0;
  if (WindowShell* sh = shell()) sh->size(w, h);
  const std::int64_t device = std::int64_t{physical.Right} - physical.Left;
  if (w <= 0 || device <= w) return margin;
  const std::int64_t scale = std::clamp<std::int64_t>((device + w / 2) / w, 1, 8);
  return static_cast<std::int32_t>(margin * scale);
}

bool App::onscreen(std::int64_t x, std::int64_t y) { return dp::onscreen(ops_.virtualDesktop(), x, y); }

void App::moveWindowTo(hwnd_t hwnd, std::int64_t x, std::int64_t y) {
  ops_.moveWindowTo(hwnd, toI32(x), toI32(y));
}

void App::disableDwmBorder(hwnd_t hwnd) { ops_.disableDwmBorder(hwnd); }

void App::reapplyBorder() {
  if (const hwnd_t h = ops_.mainAppHwnd()) disableDwmBorder(h);
}

void App::applyRunningSize() {
  std::lock_guard<std::mutex> g(geoMu);
  if (pickerActive || settingsActive) return;
  fitExtra = 0;
  const Size s = baseSizeLocked();
  setSizeAndDockLocked(s.w, s.h);
}

void App::resizeForPicker() {
  std::lock_guard<std::mutex> g(geoMu);
  // The flag changes with the size under one lock: a CancelPick racing a
  // PickWindow can never leave the card at the picker's size with the
  // picker closed (or the other way round).
  picking.store(true);
  WindowShell* sh = shell();
  if (!pickerActive) {
    // A second entry keeps the first position: that is where the card goes back to.
    pickerActive = true;
    int x = 0, y = 0;
    if (sh) sh->position(x, y);
    cardX = x;
    cardY = y;
  }
  if (sh) {
    sh->setSize(static_cast<int>(kPickerW), static_cast<int>(kPickerH));
    sh->centre();
  }
  reapplyBorder();
}

void App::resizeForCard() {
  std::lock_guard<std::mutex> g(geoMu);
  resizeForCardLocked();
}

bool App::leavePicker() {
  std::lock_guard<std::mutex> g(geoMu);
  if (!picking.load()) return false;
  resizeForCardLocked();
  return true;
}

void App::resizeForCardLocked() {
  picking.store(false);
  // Only a position that resizeForPicker took is one to go back to: without
  // an open picker, cardX/cardY are zero or stale.
  const bool fromPicker = pickerActive;
  pickerActive = false;
  const Size s = baseSizeLocked();
  setShellSize(s.w, s.h);
  lastSizeW = s.w;
  lastSizeH = s.h;
  if (fromPicker && onscreen(cardX, cardY)) {
    if (const hwnd_t h = ops_.mainAppHwnd()) moveWindowTo(h, cardX, cardY);
  }
  reapplyBorder();
  syncDockLocked();  // a running card docks again
}

void App::pollPosition() {
  std::lock_guard<std::mutex> g(geoMu);
  WindowShell* sh = shell();
  if (!sh) return;
  // A running card that comes back from the taskbar docks again by its size
  // then: a window manager may restore it elsewhere, and moves made while it
  // was minimised may not have reached it.
  const bool minimised = sh->minimised();
  const bool cameBack = cardWasMinimised && !minimised;
  cardWasMinimised = minimised;
  if (cameBack && docked.load() && !pickerActive) syncDockLocked();
  if (!minimised) followMonitorsLocked();
  if (pickerActive || docked.load() || minimised) return;
  int x = 0, y = 0;
  sh->position(x, y);
  if (!onscreen(x, y)) return;
  if (!posInit) {
    lastPosX = x;
    lastPosY = y;
    posInit = true;
    return;
  }
  if (x == lastPosX && y == lastPosY) return;
  lastPosX = x;
  lastPosY = y;
  model_.saveXY(x, y);
}

void App::followMonitorsLocked() {
  std::vector<rect> now = ops_.monitors();
  if (now.empty()) return;
  if (lastMonitors.empty() || now == lastMonitors) {
    lastMonitors = std::move(now);
    return;
  }
  lastMonitors = now;
  logf("monitors changed: %zu now", now.size());
  // The picker is centred anew when it opens; leaving it docks again.
  if (pickerActive) return;
  const hwnd_t hwnd = ops_.mainAppHwnd();
  if (hwnd == 0) return;
  if (docked.load()) {
    syncDockLocked();
    return;
  }
  const rect r = ops_.windowRect(hwnd);
  rect wa;
  if (onMonitors(now, r) || !ops_.workAreaNear(r, wa)) return;
  std::int32_t x = 0, y = 0;
  pullInto(wa, r, x, y);
  logf("the card was off the monitors; moved to %d,%d", x, y);
  moveWindowTo(hwnd, x, y);
}

void App::placeAtStart(hwnd_t hwnd) {
  const SavedXY xy = model_.loadXY();
  const std::vector<rect> monitors = ops_.monitors();
  if (monitors.empty()) {
    if (xy.haveXY && onscreen(xy.x, xy.y)) moveWindowTo(hwnd, xy.x, xy.y);
    return;
  }
  if (!xy.haveXY) return;
  // A place saved under another layout counts only where the whole card
  // would be on a monitor; elsewhere the card goes to the nearest work area.
  const rect now = ops_.windowRect(hwnd);
  const rect at{toI32(xy.x), toI32(xy.y), toI32(xy.x + (now.Right - now.Left)), toI32(xy.y + (now.Bottom - now.Top))};
  if (onMonitors(monitors, at)) {
    moveWindowTo(hwnd, xy.x, xy.y);
    return;
  }
  rect wa;
  if (!ops_.workAreaNear(at, wa)) return;
  std::int32_t x = 0, y = 0;
  pullInto(wa, at, x, y);
  logf("the saved place %lld,%lld is off the monitors; the card goes to %d,%d", static_cast<long long>(xy.x),
       static_cast<long long>(xy.y), x, y);
  moveWindowTo(hwnd, x, y);
}

void App::pollSize() {
  std::lock_guard<std::mutex> g(geoMu);
  WindowShell* sh = shell();
  if (!sh || pickerActive || settingsActive || docked.load()) return;
  if (model_.snapshot().running || sh->minimised()) return;
  int w = 0, h = 0;
  sh->size(w, h);
  if (!sizeInit) {
    lastSizeW = w;
    lastSizeH = h;
    sizeInit = true;
    return;
  }
  if (w == lastSizeW && h == lastSizeH) return;
  lastSizeW = w;
  lastSizeH = h;
  model_.saveCardSize(w, h);
}

void App::removeWindowBorder() {
  hwnd_t hwnd = 0;
  for (int i = 0; i < timing.borderFindTries; ++i) {
    hwnd = ops_.mainAppHwnd();
    if (hwnd != 0) break;
    if (!sleepFor(timing.borderFind)) return;
  }
  if (hwnd == 0) {
    logf("removeWindowBorder: main window not found");
    return;
  }
  placeAtStart(hwnd);
  for (int i = 0; i < timing.borderRepeats; ++i) {
    disableDwmBorder(hwnd);
    if (!sleepFor(timing.borderRepeat)) return;
  }
}

State App::SetSettingsOpen(bool open) {
  if (!open && shortcutCapture_.exchange(false)) applyFeatureSettings();
  {
    std::lock_guard<std::mutex> g(geoMu);
    if (!pickerActive) {
      settingsActive = open;
      Size s = baseSizeLocked();
      if (open) {
        s.w = std::max(s.w, kSettingsMinW);
        s.h = std::max(s.h, kSettingsMinH);
      }
      setSizeAndDockLocked(s.w, s.h);
    }
  }
  return stateNow();
}

State App::GrowCompact(std::int64_t pixels) {
  {
    std::lock_guard<std::mutex> g(geoMu);
    if (pixels > 0 && !pickerActive && !settingsActive && model_.snapshot().running) {
      // Refused whole when it would pass the limit (compared without overflow).
      if (pixels <= kFitExtraLimit - fitExtra) {
        fitExtra += pixels;
        const Size s = baseSizeLocked();
        setSizeAndDockLocked(s.w, s.h);
      }
    }
  }
  return stateNow();
}

State App::SetCardSize(std::int64_t w, std::int64_t h) {
  {
    std::lock_guard<std::mutex> g(geoMu);
    if (!pickerActive && !docked.load()) {
      // Saved by a later pollSize, not here.
      setShellSize(std::clamp(w, kCardMinW, kCardMaxW), std::clamp(h, kCardMinH, kCardMaxH));
      reapplyBorder();
    }
  }
  return stateNow();
}

}  // namespace dp
