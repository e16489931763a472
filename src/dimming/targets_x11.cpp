// The kept windows' z-order on X11, through the window manager: a kept
// window is put in the always-on-top layer (_NET_WM_STATE_ABOVE) and
// restacked directly beneath the card; it leaves that layer afterwards only
// when it was not there before we first raised it (raisedWasTopmost).
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "base/log.h"
#include "dimming/ctrl_x11.h"
#include "dimming/geom.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

// Set by shutdown's last-resort hide: from then on nothing is raised any more,
// and a raise already under way when it came lowers its window again itself.
bool raisingClosed = false;  // guarded by raisedMu
// The kept window the card was made transient for, to stay over it while it
// is in fullscreen; 0 when none.
std::atomic<Window> cardTransientFor{0};
// When it was made so (controller thread only): a card still under that
// window a while later is one the manager will not let over it.
std::chrono::steady_clock::time_point transientSince{};
constexpr auto kBuriedAfter = std::chrono::seconds(1);

// Said once each way, and the state sent, so the notification icon tells it.
void setBuried(bool buried) {
  if (cardBuried.exchange(buried) == buried) return;
  if (buried) {
    logf("the card is under a kept window in fullscreen: the window manager keeps it there");
  } else {
    logf("the card is over the kept windows again");
  }
  hookEmitNow();
}

Atom aboveAtom(::Display* d) { return XInternAtom(d, "_NET_WM_STATE_ABOVE", False); }

bool isAbove(::Display* d, Window w) { return x11::hasNetState(d, w, aboveAtom(d)); }

// Whether the window was always-on-top before we first touched it; the first
// answer is kept for good (until the window is lowered).
bool recordFirstTouch(::Display* d, hwnd_t h) {
  std::lock_guard<std::mutex> lk(raisedMu);
  auto it = raisedWasTopmost.find(h);
  if (it == raisedWasTopmost.end()) it = raisedWasTopmost.emplace(h, isAbove(d, static_cast<Window>(h))).first;
  return it->second;
}

// Into the always-on-top layer directly beneath the card (at the top of that
// layer when there is no card); without a window manager, straight to the top.
void placeBeneathCard(::Display* d, Window w, bool alreadyAbove) {
  if (!alreadyAbove) x11::changeNetState(d, w, aboveAtom(d), true);
  const Window card = xdim::cardWindow();
  x11::restack(d, w, card, card != 0);
  if (!x11::windowManagerRuns(d)) {
    if (const Window top = x11::topLevelOf(d, w)) XRaiseWindow(d, top);
  }
}

}  // namespace

namespace xdim {

void releaseCard() {
  // Also called by shutdown's hide: no state is sent from here.
  cardBuried.store(false);
  const Window t = cardTransientFor.exchange(0);
  ::Display* d = display();
  const Window card = cardWindow();
  if (!t || !d || !card) return;
  x11::ErrorTrap trap(d);
  XDeleteProperty(d, card, XA_WM_TRANSIENT_FOR);
  XFlush(d);
}

}  // namespace xdim

void closeRaising() {
  std::lock_guard<std::mutex> lk(raisedMu);
  raisingClosed = true;
}

bool pruneDeadTargets() {
  ::Display* d = xdim::display();
  std::vector<hwnd_t> snap = targetsSnapshot();
  std::vector<hwnd_t> live = liveOnly(snap, [d](hwnd_t h) { return x11::clientAlive(d, static_cast<Window>(h)); });
  const bool any = !live.empty();
  if (live.size() < snap.size()) setTargets(std::move(live));
  return any;
}

void restoreIfMinimized(hwnd_t hwnd) {
  ::Display* d = xdim::display();
  if (!d) return;
  x11::ErrorTrap trap(d);
  // ICCCM: mapping an iconified client asks its manager to bring it back.
  if (x11::wmState(d, static_cast<Window>(hwnd)) == IconicState) XMapWindow(d, static_cast<Window>(hwnd));
}

void raiseTargets(const std::vector<hwnd_t>& list) {
  ::Display* d = xdim::display();
  if (!d) return;
  // Written down before any of them moves: a kill from here on leaves a
  // record the next start lowers them by.
  noteFirstRaises(list);
  x11::ErrorTrap trap(d);  // a window closed since the list was taken is no fault
  for (hwnd_t h : list) {
    bool wasAbove;
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      if (raisingClosed) return;
    }
    // Read outside the lock (a round trip), recorded under it.
    const bool aboveNow = isAbove(d, static_cast<Window>(h));
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      auto it = raisedWasTopmost.find(h);
      if (it == raisedWasTopmost.end()) it = raisedWasTopmost.emplace(h, aboveNow).first;
      wasAbove = it->second;
    }
    restoreIfMinimized(h);
    placeBeneathCard(d, static_cast<Window>(h), aboveNow);
    XFlush(d);
    bool undo = false;
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      // Shutdown lowered everything while this raise was under way.
      if (raisingClosed) {
        raisedWasTopmost.erase(h);
        undo = !wasAbove;
      }
    }
    if (undo) {
      x11::changeNetState(d, static_cast<Window>(h), aboveAtom(d), false);
      forgetRaised({h});
    }
  }
  XFlush(d);
}

void lowerRaised(const std::vector<hwnd_t>& keep) {
  ::Display* d = xdim::display();
  if (!d) return;
  const Atom above = aboveAtom(d);
  std::vector<hwnd_t> lowered;
  for (;;) {
    hwnd_t h = 0;
    bool lower = false;
    {
      std::lock_guard<std::mutex> lk(raisedMu);
      if (!takeOneLowered(raisedWasTopmost, keep, h, lower)) break;
    }
    if (lower) x11::changeNetState(d, static_cast<Window>(h), above, false);
    lowered.push_back(h);
  }
  XFlush(d);
  // Off the record once lowered; a hide that keeps nothing clears it whole.
  forgetRaised(lowered, keep.empty());
}

void focusTarget(std::intptr_t index) {
  std::vector<hwnd_t> s = targetsSnapshot();
  if (index < 0 || index >= static_cast<std::intptr_t>(s.size())) return;
  const hwnd_t h = s[static_cast<std::size_t>(index)];
  ::Display* d = xdim::display();
  if (!d || !x11::clientAlive(d, static_cast<Window>(h))) return;
  x11::ErrorTrap trap(d);
  restoreIfMinimized(h);
  const Window w = static_cast<Window>(h);
  if (smokeOn.load()) {
    // Beneath the card, recorded like a raise so the next hide lowers it.
    noteFirstRaises({h});
    recordFirstTouch(d, h);
    placeBeneathCard(d, w, isAbove(d, w));
  } else if (isAbove(d, w)) {
    // Always-on-top by its own choice (dimming is off, so not by ours).
    const Window card = xdim::cardWindow();
    x11::restack(d, w, card, card != 0);
  } else {
    // Dimming is off: to the front of the ordinary windows, never into the
    // always-on-top layer, where nothing would ever take it out again.
    x11::restack(d, w, None, false);
  }
  x11::activate(d, w);
  XFlush(d);
  if (smokeOn.load()) {
    updateSmokeHole();
    keepCardVisible();
  }
  logf("focus target %lld", static_cast<long long>(index));
}

void keepCardVisible() {
  ::Display* d = xdim::display();
  if (!d) return;
  const Window card = xdim::cardWindow();
  if (!card) return;
  x11::ErrorTrap trap(d);
  if (const Window t = cardTransientFor.load()) {
    const std::vector<hwnd_t> kept = targetsSnapshot();
    const bool stillKept = std::find(kept.begin(), kept.end(), static_cast<hwnd_t>(t)) != kept.end();
    if (!stillKept || !x11::hasNetState(d, t, XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)))
      xdim::releaseCard();
  }
  const Window frame = xdim::cardFrame();
  rect r{};
  if (!frame || !x11::rootChildRect(d, frame, r) || !nonEmpty(r)) return;
  const point32 c = centreOf(r);
  // The topmost top-level window at the card's centre, our overlay aside.
  Window rootRet = None, parent = None;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &rootRet, &parent, &kids, &n)) return;
  const Window smoke = static_cast<Window>(smokeWindow()), catcher = xdim::catcherWindow();
  auto keptTopLevel = [&](Window k) {
    for (hwnd_t h : targetsSnapshot())
      if (x11::topLevelOf(d, static_cast<Window>(h)) == k) return true;
    return false;
  };
  Window over = None;
  for (unsigned i = n; i-- > 0;) {
    const Window k = kids[i];
    if (k == smoke || k == catcher) continue;
    if (k == frame) break;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, k, &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    if (c.x < a.x || c.x >= a.x + a.width + 2 * a.border_width || c.y < a.y ||
        c.y >= a.y + a.height + 2 * a.border_width)
      continue;
    // Unmanaged windows (menus, tooltips, popups) lie above every managed
    // one whatever we ask the manager: they do not count. Some managers
    // (icewm) make their own frames override-redirect too: a kept window's
    // frame still counts.
    if (a.override_redirect && !keptTopLevel(k)) continue;
    over = k;
    break;
  }
  if (kids) XFree(kids);
  if (over == None) {
    setBuried(false);
    return;
  }
  // A kept window in fullscreen lies in the window manager's fullscreen
  // layer, above its "above" layer: no restacking asked of the manager
  // brings the card over it. Made that window's transient (ICCCM), the card
  // is kept above it in its own layer; dimming's end lets it go again.
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  for (hwnd_t h : targetsSnapshot()) {
    const Window w = static_cast<Window>(h);
    if (x11::topLevelOf(d, w) != over || !x11::hasNetState(d, w, fullscreen)) continue;
    if (cardTransientFor.load() != w) {
      logf("the card is kept over a kept window in fullscreen");
      XSetTransientForHint(d, card, w);
      cardTransientFor.store(w);
      transientSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - transientSince >= kBuriedAfter) {
      setBuried(true);
    }
    x11::restack(d, card, None, false);
    XFlush(d);
    return;
  }
  // Another window covers the card: back to the top of its layer.
  setBuried(false);
  x11::restack(d, card, None, false);
  XFlush(d);
}

void clearTargets() {
  hideSmoke();
  setTargets({});
}

}  // namespace dp
