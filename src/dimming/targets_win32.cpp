#include <windows.h>

#include "dimming/geom.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "dimming/winapi.h"
#include "shell/globals.h"
#include "shell/log.h"

namespace dp {

namespace {
constexpr UINT kZOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;  // 19: z-order only

HWND H(hwnd_t h) { return reinterpret_cast<HWND>(h); }

// Directly beneath the card; at the top of the always-on-top band when the
// card cannot be found.
HWND beneathCard() {
  hwnd_t card = mainAppHwnd();
  return card ? H(card) : HWND_TOPMOST;
}
}  // namespace

bool pruneDeadTargets() {
  std::vector<hwnd_t> snap = targetsSnapshot();
  std::vector<hwnd_t> live = liveOnly(snap, [](hwnd_t h) { return IsWindow(H(h)) != 0; });
  bool any = !live.empty();
  if (live.size() < snap.size()) setTargets(std::move(live));
  return any;
}

void restoreIfMinimized(hwnd_t hwnd) {
  if (iconic(hwnd)) ShowWindow(H(hwnd), SW_RESTORE);
}

void raiseTargets(const std::vector<hwnd_t>& list) {
  HWND after = beneathCard();
  for (hwnd_t h : list) {
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      if (raisedWasTopmost.find(h) == raisedWasTopmost.end()) raisedWasTopmost.emplace(h, isTopmostWindow(h));
    }
    restoreIfMinimized(h);
    SetWindowPos(H(h), after, 0, 0, 0, 0, kZOnly);
  }
}

void lowerRaised(const std::vector<hwnd_t>& keep) {
  std::lock_guard<std::mutex> lk(raisedMu);
  for (hwnd_t h : takeLowered(raisedWasTopmost, keep)) SetWindowPos(H(h), HWND_NOTOPMOST, 0, 0, 0, 0, kZOnly);
}

void focusTarget(std::intptr_t index) {
  std::vector<hwnd_t> s = targetsSnapshot();
  if (index < 0 || index >= static_cast<std::intptr_t>(s.size())) return;
  hwnd_t h = s[static_cast<std::size_t>(index)];
  if (!IsWindow(H(h))) return;
  restoreIfMinimized(h);
  SetWindowPos(H(h), beneathCard(), 0, 0, 0, 0, kZOnly);
  SetForegroundWindow(H(h));
  if (smokeOn.load()) {
    updateSmokeHole();
    keepCardVisible();
  }
  logf("focus target %lld", static_cast<long long>(index));
}

void keepCardVisible() {
  hwnd_t card = mainAppHwnd();
  if (!card) return;
  rect r{};
  GetWindowRect(H(card), reinterpret_cast<RECT*>(&r));
  if (!nonEmpty(r)) return;
  point32 c = centreOf(r);
  HWND w = WindowFromPoint(POINT{c.x, c.y});
  if (w && windowPID(reinterpret_cast<hwnd_t>(w)) == currentPID()) return;
  SetWindowPos(H(card), HWND_TOPMOST, 0, 0, 0, 0, kZOnly);
}

void clearTargets() {
  hideSmoke();
  setTargets({});
}

}  // namespace dp
