#include <windows.h>

#include "dimming/geom.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "dimming/raised.h"
#include "base/log.h"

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

// Set by shutdown's last-resort hide: from then on nothing is raised any more,
// and a raise already under way when it came lowers its window again itself.
bool raisingClosed = false;  // guarded by raisedMu

// Whether the window was always-on-top before we first touched it; the first
// answer is kept for good (until the window is lowered).
bool recordFirstTouch(hwnd_t h) {
  std::lock_guard<std::mutex> lk(raisedMu);
  auto it = raisedWasTopmost.find(h);
  if (it == raisedWasTopmost.end()) it = raisedWasTopmost.emplace(h, isTopmostWindow(h)).first;
  return it->second;
}

// Lowering from a thread other than the controller happens only at shutdown,
// when the controller did not answer: a hung window must not hold us up
// there, so the request is handed to the window's own thread.
UINT lowerFlags() {
  std::uint32_t ctrl = nativeThreadId.load();
  return (ctrl == 0 || ctrl == currentThreadID()) ? kZOnly : kZOnly | SWP_ASYNCWINDOWPOS;
}
}  // namespace

void closeRaising() {
  std::lock_guard<std::mutex> lk(raisedMu);
  raisingClosed = true;
}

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
  // Written down before any of them moves: a kill from here on leaves a
  // record the next start lowers them by.
  noteFirstRaises(list);
  for (hwnd_t h : list) {
    bool wasTopmost;
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      if (raisingClosed) return;
      auto it = raisedWasTopmost.find(h);
      if (it == raisedWasTopmost.end()) it = raisedWasTopmost.emplace(h, isTopmostWindow(h)).first;
      wasTopmost = it->second;
    }
    restoreIfMinimized(h);
    // No lock is held across the call: a hung window can keep it for seconds.
    SetWindowPos(H(h), after, 0, 0, 0, 0, kZOnly);
    bool undo = false;
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      // Shutdown lowered everything while this call was under way: our raise
      // came after its lowering, so take it back ourselves.
      if (raisingClosed) {
        raisedWasTopmost.erase(h);
        undo = !wasTopmost;
      }
    }
    if (undo) {
      SetWindowPos(H(h), HWND_NOTOPMOST, 0, 0, 0, 0, kZOnly);
      forgetRaised({h});
    }
  }
}

void lowerRaised(const std::vector<hwnd_t>& keep) {
  const UINT flags = lowerFlags();
  // One entry at a time, each taken out under the lock and lowered without
  // it: a window that hangs in its call holds up only its own lowering, and
  // shutdown's last resort (which waits on this lock) lowers the rest.
  std::vector<hwnd_t> lowered;
  for (;;) {
    hwnd_t h = 0;
    bool lower = false;
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      if (!takeOneLowered(raisedWasTopmost, keep, h, lower)) break;
    }
    if (lower) SetWindowPos(H(h), HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    lowered.push_back(h);
  }
  // Off the record once lowered; a hide that keeps nothing clears it whole.
  forgetRaised(lowered, keep.empty());
}

void focusTarget(std::intptr_t index) {
  std::vector<hwnd_t> s = targetsSnapshot();
  if (index < 0 || index >= static_cast<std::intptr_t>(s.size())) return;
  hwnd_t h = s[static_cast<std::size_t>(index)];
  if (!IsWindow(H(h))) return;
  restoreIfMinimized(h);
  if (smokeOn.load()) {
    // Into the always-on-top band beneath the card, recorded like a raise so
    // that the next hide lowers it again.
    noteFirstRaises({h});
    recordFirstTouch(h);
    SetWindowPos(H(h), beneathCard(), 0, 0, 0, 0, kZOnly);
  } else if (isTopmostWindow(h)) {
    // Always-on-top by its own choice (dimming is off, so not by ours).
    SetWindowPos(H(h), beneathCard(), 0, 0, 0, 0, kZOnly);
  } else {
    // Dimming is off: to the front of the ordinary windows, never into the
    // always-on-top band, where nothing would ever take it out again.
    SetWindowPos(H(h), HWND_TOP, 0, 0, 0, 0, kZOnly);
  }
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
