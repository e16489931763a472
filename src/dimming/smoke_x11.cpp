// The dimming overlay on X11: one override-redirect window over the whole
// X screen, cut by the Shape extension so the kept windows and the card show
// through their holes and take their own clicks there, while the rest of the
// overlay catches them. With a compositing manager it is black at the dim
// strength through a 32-bit visual; without one it is a black stipple (every
// other row of pixels), since an opaque window would black the screen out,
// and an input-only window over it catches the clicks the stipple lets
// through. Rows, not a checkerboard: the server keeps a shape as a list of
// rectangles, and a checkerboard over a 1280x800 screen is half a million of
// them, which stalls the server on every change of the window stack; rows
// are one rectangle per dimmed row.
//
// The holes follow the windows through their structure events (the kept
// windows, their frames, the card), handled once per batch; the 250 ms timer
// of the controller's loop is the safety net, as on Windows.
//
// The desktop around it changes too, and the overlay follows: a switch to a
// workspace where no kept window is takes the overlay away until the user
// comes back (it is override-redirect, so it would cover every workspace);
// a screen that changes size (RandR) is covered at once; a compositor that
// starts or stops (its selection, watched through XFixes) has the overlay
// remade in the form that suits the screen.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "base/log.h"
#include "dimming/ctrl_x11.h"
#include "dimming/geom.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"

namespace dp {

std::atomic<bool> smokeOn{false};
std::atomic<bool> cardBuried{false};

namespace {

using clk = std::chrono::steady_clock;

// Owned by the controller thread, which creates them; read elsewhere only by
// shutdown (to hide them) and by tests.
std::atomic<hwnd_t> smokeHwnd{0};
std::atomic<Window> catcherHwnd{0};
std::atomic<bool> argbMode{false};  // written on the controller thread
Colormap smokeColormap = 0;         // controller thread
// A compositing manager took or let go of its selection: the overlay is
// remade in the form that suits the screen now (translucency without a
// compositor is an opaque black screen; the stipple under one is needlessly
// coarse).
bool compositorChanged = false;  // controller thread
int fixesEventBase = -1;         // controller thread; -1 without XFixes
int randrEventBase = -1;         // controller thread; -1 without RandR
// The screen's bounds as the controller last learnt them (from RandR's
// screen-change events); Xlib's own idea is only what it saw at opening.
bool screenKnown = false;  // controller thread
rect screenNow;            // controller thread
// The workspace shown (_NET_CURRENT_DESKTOP), -1 unknown; read while dimming.
std::int64_t currentDesk = -1;  // controller thread
// No kept window on the workspace shown: the overlay is taken away (dimming
// stays on, banners stay as they are) until the user comes back.
std::atomic<bool> smokeAway{false};

std::atomic<int> alphaNow{kSmokeAlpha};

// The geometry last applied; shutdown may forget it from its own thread.
std::mutex geomMu;
SmokeGeometry lastSmoke;  // guarded by geomMu

// Once shutdown has asked for the overlay to go, nothing shows it again.
std::atomic<bool> smokeFinal{false};
std::atomic<std::uint64_t> finalAsked{0}, finalDone{0};
std::mutex finalMu;
std::condition_variable finalCv;

std::atomic<SmokeCalls*> smokeCalls{nullptr};

std::atomic<xdim::Tracking> trackingMode{xdim::Tracking::both};
std::mutex seamMu;
xdim::Seam seamFn;  // guarded by seamMu

// What the controller watches: each kept window with the frame the manager
// put around it and whether that is mapped, and the card likewise.
struct Watched {
  Window client = 0;
  Window frame = 0;
  bool mapped = true;
  std::int64_t desktop = -1;  // _NET_WM_DESKTOP
  FrameMargins csd;           // _GTK_FRAME_EXTENTS
};
std::vector<Watched> watched;  // controller thread
Watched cardWatch;             // controller thread
bool rootWatched = false;      // controller thread
bool geometryDirty = false, stackingDirty = false, framesStale = false;

std::atomic<Window> cardCache{0};
clk::time_point lastCardSearch{};
constexpr auto kCardSearchEvery = std::chrono::seconds(1);
constexpr const char* kCardTitle = "DuskPane";

constexpr long kStructure = StructureNotifyMask;
// A kept client also tells of its workspace and its drawn frame's margins.
constexpr long kClientEvents = StructureNotifyMask | PropertyChangeMask;
// The root: top-level changes for the overlay's place at the top, and the
// workspace shown.
constexpr long kRootEvents = SubstructureNotifyMask | PropertyChangeMask;
constexpr unsigned long kMaxMargin = 4096;

// The controller's atoms, interned once per connection.
struct Atoms {
  ::Display* d = nullptr;
  Atom currentDesktop = None, wmDesktop = None, frameExtents = None, cmSelection = None;
};
Atoms atomsCache;  // controller thread
const Atoms& atomsOf(::Display* d) {
  if (atomsCache.d != d) {
    atomsCache.d = d;
    atomsCache.currentDesktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    atomsCache.wmDesktop = XInternAtom(d, "_NET_WM_DESKTOP", False);
    atomsCache.frameExtents = XInternAtom(d, "_GTK_FRAME_EXTENTS", False);
    const std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    atomsCache.cmSelection = XInternAtom(d, cm.c_str(), False);
  }
  return atomsCache;
}

// These read without a trap of their own: callers hold one over their batch.
std::int64_t readDesktopOf(::Display* d, Window w, Atom prop) {
  const auto v = x11::longsUntrapped(d, w, prop, XA_CARDINAL, 1);
  return v.empty() ? -1 : static_cast<std::int64_t>(v[0] & 0xFFFFFFFFul);
}

FrameMargins readMargins(::Display* d, Window client) {
  const auto v = x11::longsUntrapped(d, client, atomsOf(d).frameExtents, XA_CARDINAL, 4);
  if (v.size() != 4) return {};
  auto part = [](unsigned long x) { return static_cast<std::int32_t>(std::min(x, kMaxMargin)); };
  return FrameMargins{part(v[0]), part(v[1]), part(v[2]), part(v[3])};
}

unsigned long argbBlack(int alpha) {
  // Premultiplied: black at that opacity is the alpha byte alone.
  return static_cast<unsigned long>(alpha & 0xFF) << 24;
}

SmokeCalls& calls() {
  SmokeCalls* c = smokeCalls.load();
  return c ? *c : xdim::x11SmokeCalls();
}

XRectangle clipped(const rect& r, int w, int h) {
  const int l = std::clamp(r.Left, 0, w), t = std::clamp(r.Top, 0, h);
  const int rr = std::clamp(r.Right, 0, w), b = std::clamp(r.Bottom, 0, h);
  return XRectangle{static_cast<short>(l), static_cast<short>(t), static_cast<unsigned short>(std::max(0, rr - l)),
                    static_cast<unsigned short>(std::max(0, b - t))};
}

// The overlay's own size is held within what X coordinates can carry.
int side(std::int32_t a, std::int32_t b) { return std::clamp(b - a, 1, 32767); }

class X11SmokeCalls final : public SmokeCalls {
 public:
  void move(hwnd_t smoke, const rect& b) override {
    ::Display* d = xdim::display();
    if (!smoke || !d) return;
    const int w = side(b.Left, b.Right), h = side(b.Top, b.Bottom);
    XMoveResizeWindow(d, static_cast<Window>(smoke), b.Left, b.Top, w, h);
    if (Window c = catcherHwnd.load()) XMoveResizeWindow(d, c, b.Left, b.Top, w, h);
  }
  void region(hwnd_t, const rect& bounds, const std::vector<rect>& holes) override { setSmokeRegion(bounds, holes); }
  void show(hwnd_t smoke) override {
    ::Display* d = xdim::display();
    if (!smoke || !d) return;
    if (Window c = catcherHwnd.load()) XMapWindow(d, c);
    XMapWindow(d, static_cast<Window>(smoke));
  }
  void toTop(hwnd_t smoke) override {
    ::Display* d = xdim::display();
    if (!smoke || !d) return;
    XRaiseWindow(d, static_cast<Window>(smoke));
    if (Window c = catcherHwnd.load()) XRaiseWindow(d, c);
  }
  void hide(hwnd_t smoke) override {
    ::Display* d = xdim::display();
    if (!smoke || !d) return;
    x11::ErrorTrap trap(d);  // from shutdown's thread the window may already be gone
    XUnmapWindow(d, static_cast<Window>(smoke));
    if (Window c = catcherHwnd.load()) XUnmapWindow(d, c);
    XFlush(d);
  }
};

void forgetGeometry() {
  std::lock_guard<std::mutex> lk(geomMu);
  lastSmoke.holes.clear();
  lastSmoke.bounds = rect{};
}

Watched* findWatched(Window w) {
  for (Watched& x : watched)
    if (x.client == w || x.frame == w) return &x;
  return nullptr;
}

// One kept window's outer rectangle: its frame's, in one request; an
// unmapped (iconified) window gets the empty hole. False when it is gone.
bool holeRect(::Display* d, Window client, rect& out) {
  const Watched* w = findWatched(client);
  Window frame = w ? w->frame : x11::topLevelOf(d, client);
  out = rect{};
  if (!frame) return false;
  if (w && !w->mapped) return true;
  rect r;
  if (!x11::rootChildRect(d, frame, r)) return false;
  out = r;
  return true;
}

// Each kept window's hole; false when one could not be read (closed, or its
// frame went away), which the caller answers with a pruning. `anyHere`: one
// of them is on the workspace shown.
bool readHoles(::Display* d, const std::vector<hwnd_t>& s, std::vector<rect>& holes, bool& anyHere) {
  bool all = true;
  anyHere = false;
  holes.clear();
  holes.reserve(s.size() + 1);
  const Atoms& a = atomsOf(d);
  const std::int64_t current = rootWatched ? currentDesk : readDesktopOf(d, DefaultRootWindow(d), a.currentDesktop);
  for (hwnd_t h : s) {
    const Window client = static_cast<Window>(h);
    rect r;
    if (!holeRect(d, client, r)) all = false;
    const Watched* w = findWatched(client);
    const FrameMargins m = w ? w->csd : readMargins(d, client);
    if (onDesktop(current, w ? w->desktop : readDesktopOf(d, client, a.wmDesktop))) anyHere = true;
    holes.push_back(nonEmpty(r) ? holeFromFrame(r, m) : rect{});
  }
  return all;
}

// The screen's bounds: on the controller as RandR last told it, elsewhere
// asked of the server.
rect screenBounds(::Display* d) {
  if (screenKnown && xdim::onController()) return screenNow;
  return x11::screenRect(d);
}

void selectStructure(::Display* d, Window w, long mask) {
  if (w) XSelectInput(d, w, mask);
}

// The whole of turning dimming off, on whichever thread does it.
void hideSmokeHere() {
  lowerRaised({});
  smokeOn.store(false);
  smokeAway.store(false);
  // Banners come back with the dimming, before the window calls: hiding the
  // overlay may take its time (a window manager slow to withdraw it), and
  // banners must not stay muted meanwhile with nothing dimmed.
  hookSetBannersMuted(false);
  stopTracking();
  xdim::releaseCard();
  forgetGeometry();
  if (hwnd_t s = smokeHwnd.load()) calls().hide(s);
  hookFlushPrefs();
  logf("smoke off");
  hookEmitNow();
}

// Shutdown: the controller does the hiding in turn with its own work, and we
// wait for that very hide; without an answer in time it is done from here,
// over this thread's own connection.
void hideSmokeFinal() {
  smokeFinal.store(true);
  const std::uint64_t ticket = finalAsked.fetch_add(1) + 1;
  bool done = false;
  if (xdim::enqueue(msgHideSmoke, static_cast<std::uintptr_t>(ticket))) {
    std::unique_lock<std::mutex> lk(finalMu);
    done = finalCv.wait_for(lk, std::chrono::milliseconds(kFinalHideWaitMs),
                            [ticket] { return finalDone.load() >= ticket; });
  }
  if (done) return;
  logf("controller did not hide the overlay in time; hiding it from shutdown");
  closeRaising();
  hideSmokeHere();
}

Window createOverlay(::Display* d, bool wantArgb) {
  const int scr = DefaultScreen(d);
  const Window root = RootWindow(d, scr);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.border_pixel = 0;
  // Clicks on the dimmed area end here: they must not reach the root, where
  // the window manager would open its menu.
  a.do_not_propagate_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
  unsigned long mask = CWOverrideRedirect | CWBorderPixel | CWBackPixel | CWDontPropagate;
  Window w = 0;
  argbMode = false;
  XVisualInfo vi{};
  if (wantArgb && XMatchVisualInfo(d, scr, 32, TrueColor, &vi)) {
    smokeColormap = XCreateColormap(d, root, vi.visual, AllocNone);
    a.colormap = smokeColormap;
    a.background_pixel = argbBlack(alphaNow.load());
    w = XCreateWindow(d, root, 0, 0, 8, 8, 0, 32, InputOutput, vi.visual, mask | CWColormap, &a);
    argbMode = w != 0;
  }
  if (!w) {
    a.background_pixel = BlackPixel(d, scr);
    w = XCreateWindow(d, root, 0, 0, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent, mask, &a);
    if (!w) return 0;
    XSetWindowAttributes ca{};
    ca.override_redirect = True;
    ca.do_not_propagate_mask = a.do_not_propagate_mask;
    const Window c = XCreateWindow(d, root, 0, 0, 8, 8, 0, 0, InputOnly, CopyFromParent,
                                   CWOverrideRedirect | CWDontPropagate, &ca);
    catcherHwnd.store(c);
  }
  XStoreName(d, w, kSmokeTitle);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(kSmokeTitle),
                  static_cast<int>(std::strlen(kSmokeTitle)));
  std::string cls = kSmokeClass;
  XClassHint hint{cls.data(), cls.data()};
  XSetClassHint(d, w, &hint);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  return w;
}

void destroyOverlay(::Display* d) {
  const hwnd_t s = smokeHwnd.exchange(0);
  const Window c = catcherHwnd.exchange(0);
  x11::ErrorTrap trap(d);
  if (s) XDestroyWindow(d, static_cast<Window>(s));
  if (c) XDestroyWindow(d, c);
  if (smokeColormap) XFreeColormap(d, smokeColormap);
  smokeColormap = 0;
  argbMode = false;
}

// After a change of the window stack: a managed window that came over the
// overlay is covered again, by putting the overlay directly above the
// topmost such window; the unmanaged ones above it (menus, tooltips) stay
// there. One tree query, and a look at the few windows above the overlay.
void overOtherWindows() {
  ::Display* d = xdim::display();
  const Window smoke = static_cast<Window>(smokeHwnd.load()), catcher = catcherHwnd.load();
  if (!d || !smoke) return;
  x11::ErrorTrap trap(d);
  Window rootRet = None, parent = None;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &rootRet, &parent, &kids, &n)) return;
  Window over = None;
  for (unsigned i = n; i-- > 0;) {
    const Window k = kids[i];
    if (k == smoke) break;
    if (k == catcher) continue;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, k, &a) && a.map_state == IsViewable && !a.override_redirect) {
      over = k;
      break;
    }
  }
  if (kids) XFree(kids);
  if (over == None) return;
  XWindowChanges wc{};
  wc.sibling = over;
  wc.stack_mode = Above;
  XConfigureWindow(d, smoke, CWSibling | CWStackMode, &wc);
  if (catcher) {
    wc.sibling = smoke;
    XConfigureWindow(d, catcher, CWSibling | CWStackMode, &wc);
  }
}

}  // namespace

namespace xdim {

SmokeCalls& x11SmokeCalls() {
  static X11SmokeCalls c;
  return c;
}

Window catcherWindow() { return catcherHwnd.load(); }
bool overlayArgb() { return argbMode; }

void setSeam(Seam s) {
  std::lock_guard<std::mutex> lk(seamMu);
  seamFn = std::move(s);
}

void seam(const char* where) {
  Seam s;
  {
    std::lock_guard<std::mutex> lk(seamMu);
    s = seamFn;
  }
  if (s) s(where);
}

void setTracking(Tracking t) { trackingMode.store(t); }
Tracking tracking() { return trackingMode.load(); }

void applyAlphaHere() {
  ::Display* d = display();
  const hwnd_t s = smokeHwnd.load();
  if (!d || !s || !argbMode) return;
  XSetWindowBackground(d, static_cast<Window>(s), argbBlack(alphaNow.load()));
  XClearWindow(d, static_cast<Window>(s));
}

Window cardWindow(bool force) {
  ::Display* d = display();
  if (!d) return 0;
  if (Window c = cardCache.load()) {
    // Unwatched while dimming was off: a forced look checks it is still there.
    if (!force || x11::mapped(d, c)) return c;
    cardCache.store(0);
  }
  const auto now = clk::now();
  if (!force && lastCardSearch != clk::time_point{} && now - lastCardSearch < kCardSearchEvery) return 0;
  lastCardSearch = now;
  Window c = x11::findOwnWindow(d, kCardTitle);
  if (c && !x11::mapped(d, c)) c = 0;
  if (!c) return 0;
  cardCache.store(c);
  if (onController()) {
    x11::ErrorTrap trap(d);
    cardWatch = Watched{c, x11::topLevelOf(d, c), true};
    if (rootWatched) {
      selectStructure(d, cardWatch.client, kStructure);
      if (cardWatch.frame != cardWatch.client) selectStructure(d, cardWatch.frame, kStructure);
    }
  }
  return c;
}

Window cardFrame() {
  const Window c = cardWindow();
  if (!c) return 0;
  if (onController() && cardWatch.client == c && cardWatch.frame) return cardWatch.frame;
  return x11::topLevelOf(display(), c);
}

void watchWindows(bool on) {
  ::Display* d = display();
  if (!d || !onController()) return;
  x11::ErrorTrap trap(d);
  for (const Watched& w : watched) {
    selectStructure(d, w.client, NoEventMask);
    if (w.frame != w.client) selectStructure(d, w.frame, NoEventMask);
  }
  watched.clear();
  if (cardWatch.client) {
    selectStructure(d, cardWatch.client, NoEventMask);
    if (cardWatch.frame != cardWatch.client) selectStructure(d, cardWatch.frame, NoEventMask);
  }
  framesStale = false;
  if (!on) {
    if (rootWatched) XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    rootWatched = false;
    return;
  }
  const Atoms& at = atomsOf(d);
  for (hwnd_t h : targetsSnapshot()) {
    const Window c = static_cast<Window>(h);
    if (findWatched(c)) continue;
    Watched w;
    w.client = c;
    w.frame = x11::topLevelOf(d, c);
    XWindowAttributes a{};
    w.mapped = w.frame && XGetWindowAttributes(d, w.frame, &a) && a.map_state != IsUnmapped;
    // Selected before they are read: a change in between is not missed.
    selectStructure(d, c, kClientEvents);
    if (w.frame && w.frame != c) selectStructure(d, w.frame, kStructure);
    w.desktop = readDesktopOf(d, c, at.wmDesktop);
    w.csd = readMargins(d, c);
    watched.push_back(w);
  }
  XSelectInput(d, DefaultRootWindow(d), kRootEvents);
  currentDesk = readDesktopOf(d, DefaultRootWindow(d), at.currentDesktop);
  rootWatched = true;
  if (const Window c = cardCache.load()) {
    cardWatch = Watched{c, x11::topLevelOf(d, c), true};
    selectStructure(d, c, kStructure);
    if (cardWatch.frame && cardWatch.frame != c) selectStructure(d, cardWatch.frame, kStructure);
  } else {
    cardWatch = Watched{};
  }
}

Concern classify(const XEvent& e) {
  Window subject = 0, on = 0;
  switch (e.type) {
    case ConfigureNotify:
      subject = e.xconfigure.window;
      on = e.xconfigure.event;
      break;
    case MapNotify:
      subject = e.xmap.window;
      on = e.xmap.event;
      break;
    case UnmapNotify:
      subject = e.xunmap.window;
      on = e.xunmap.event;
      break;
    case DestroyNotify:
      subject = e.xdestroywindow.window;
      on = e.xdestroywindow.event;
      break;
    case ReparentNotify:
      subject = e.xreparent.window;
      on = e.xreparent.event;
      break;
    default:
      return Concern::none;
  }
  if (!smokeOn.load(std::memory_order_relaxed)) return Concern::none;
  if (subject == static_cast<Window>(smokeHwnd.load(std::memory_order_relaxed)) ||
      subject == catcherHwnd.load(std::memory_order_relaxed))
    return Concern::none;
  if (findWatched(subject) || (subject && (subject == cardWatch.client || subject == cardWatch.frame)))
    return Concern::geometry;
  // A managed window brought over the overlay sends it back on top; an
  // unmanaged one (a menu or tooltip, a kept window's among them) stays
  // above it, as it must to be usable.
  if (on == DefaultRootWindow(e.xany.display) &&
      ((e.type == ConfigureNotify && !e.xconfigure.override_redirect) ||
       (e.type == MapNotify && !e.xmap.override_redirect)))
    return Concern::stacking;
  return Concern::none;
}

void handleEvent(const XEvent& e) {
  ::Display* d = e.xany.display;
  if (fixesEventBase >= 0 && e.type == fixesEventBase + XFixesSelectionNotify) {
    // Taken, let go (a window manager's own compositor switched off keeps
    // its window), or its client gone: all three change what suits.
    compositorChanged = true;
    return;
  }
  if (randrEventBase >= 0 && e.type == randrEventBase + RRScreenChangeNotify) {
    XEvent copy = e;
    XRRUpdateConfiguration(&copy);
    screenNow = x11::screenRect(d);
    screenKnown = true;
    logf("screen now %dx%d", screenNow.Right - screenNow.Left, screenNow.Bottom - screenNow.Top);
    if (smokeOn.load()) geometryDirty = true;
    return;
  }
  if (e.type == PropertyNotify) {
    if (!smokeOn.load(std::memory_order_relaxed)) return;
    const Atoms& a = atomsOf(d);
    const XPropertyEvent& p = e.xproperty;
    if (p.window == DefaultRootWindow(d)) {
      if (p.atom != a.currentDesktop) return;
      x11::ErrorTrap trap(d);
      currentDesk = readDesktopOf(d, p.window, a.currentDesktop);
      geometryDirty = true;
      return;
    }
    Watched* w = findWatched(p.window);
    if (!w || w->client != p.window) return;
    x11::ErrorTrap trap(d);
    if (p.atom == a.wmDesktop) {
      w->desktop = readDesktopOf(d, p.window, a.wmDesktop);
      geometryDirty = true;
    } else if (p.atom == a.frameExtents) {
      w->csd = readMargins(d, p.window);
      geometryDirty = true;
    }
    return;
  }
  const Concern c = classify(e);
  if (c == Concern::none) {
    // The card is remembered only while it is there to be seen.
    const Window card = cardCache.load();
    if (card && ((e.type == UnmapNotify && e.xunmap.window == card) ||
                 (e.type == DestroyNotify && e.xdestroywindow.window == card)))
      cardCache.store(0);
    return;
  }
  if (c == Concern::stacking) {
    stackingDirty = true;
    return;
  }
  if (trackingMode.load() == Tracking::timerOnly) return;
  geometryDirty = true;
  const Window subject = e.type == ConfigureNotify ? e.xconfigure.window
                         : e.type == MapNotify     ? e.xmap.window
                         : e.type == UnmapNotify   ? e.xunmap.window
                         : e.type == DestroyNotify ? e.xdestroywindow.window
                                                   : e.xreparent.window;
  const bool isCard = subject == cardWatch.client || subject == cardWatch.frame;
  if (e.type == ReparentNotify || e.type == DestroyNotify) framesStale = true;
  if (e.type == MapNotify || e.type == UnmapNotify) {
    if (Watched* w = findWatched(subject)) {
      // The frame's state is what shows; a client unmapped inside a mapped
      // frame is on its way out, and the pruning tells.
      if (subject == w->frame) w->mapped = e.type == MapNotify;
      else if (e.type == UnmapNotify) framesStale = true;
    }
  }
  if (isCard && (e.type == UnmapNotify || e.type == DestroyNotify)) {
    cardCache.store(0);
    cardWatch = Watched{};
  }
}

void watchScreen() {
  ::Display* d = display();
  if (!d || !onController()) return;
  const Window root = DefaultRootWindow(d);
  int err = 0;
  if (XRRQueryExtension(d, &randrEventBase, &err)) {
    XRRSelectInput(d, root, RRScreenChangeNotifyMask);
  } else {
    randrEventBase = -1;
  }
  int major = 0, minor = 0;
  if (XFixesQueryExtension(d, &fixesEventBase, &err) && XFixesQueryVersion(d, &major, &minor) && major >= 1) {
    XFixesSelectSelectionInput(d, root, atomsOf(d).cmSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    fixesEventBase = -1;
  }
  screenNow = x11::screenRect(d);
  screenKnown = true;
}

void afterEvents() {
  if (compositorChanged) {
    compositorChanged = false;
    const hwnd_t before = smokeWindow();
    if (before) {
      ensureSmokeWindow();  // remade in the form that suits the screen now
      if (smokeOn.load() && smokeWindow() != before) {
        forgetGeometry();
        geometryDirty = true;
      }
    }
  }
  if (!smokeOn.load()) {
    geometryDirty = stackingDirty = framesStale = false;
    return;
  }
  if (framesStale) {
    framesStale = false;
    geometryDirty = true;
    // A kept window was destroyed or changed hands: its frame may outlive it
    // for a moment, so its hole cannot tell; ask the window itself.
    if (!pruneDeadTargets()) {
      hideSmoke();
      geometryDirty = stackingDirty = false;
      return;
    }
    watchWindows(true);
  }
  if (geometryDirty) {
    geometryDirty = false;
    updateSmokeHole();
  }
  if (stackingDirty && smokeOn.load() && !smokeAway.load()) {
    stackingDirty = false;
    overOtherWindows();
  }
}

}  // namespace xdim

void setSmokeCalls(SmokeCalls* c) { smokeCalls.store(c); }

hwnd_t smokeWindow() { return smokeHwnd.load(); }

SmokeGeometry smokeGeometry() {
  std::lock_guard<std::mutex> lk(geomMu);
  return lastSmoke;
}

bool trackingHookInstalled() { return xdim::onController() && rootWatched; }

unsigned char smokeAlpha() { return static_cast<unsigned char>(alphaNow.load()); }

void setSmokeAlpha(int alpha) {
  alphaNow.store(std::clamp(alpha, 0, 255));
  // The controller applies it in turn; an overlay created later reads it.
  if (xdim::onController()) {
    xdim::applyAlphaHere();
  } else {
    xdim::enqueue(xdim::kMsgApplyAlpha, 0);
  }
}

// X11 has no window classes to register.
void ensureSmokeClass() {}

void ensureSmokeWindow() {
  ::Display* d = xdim::display();
  if (!d) return;
  const bool wantArgb = x11::compositorRuns(d);
  if (smokeHwnd.load() != 0) {
    if (wantArgb == argbMode) return;
    // A compositor came or went since the overlay was made: remake it in the
    // other form (the stipple under a compositor would look needlessly coarse,
    // and translucency without one is an opaque black screen).
    destroyOverlay(d);
    forgetGeometry();
  }
  Window w = 0;
  {
    x11::ErrorTrap trap(d);
    w = createOverlay(d, wantArgb);
    if (trap.failed() && w) {
      destroyOverlay(d);
      w = 0;
    }
  }
  logf("smoke window hwnd=%lu mode=%s", static_cast<unsigned long>(w), w ? (argbMode ? "argb" : "stipple") : "none");
  if (!w) return;
  smokeHwnd.store(w);
}

void setSmokeRegion(const rect& bounds, const std::vector<rect>& holes) {
  ::Display* d = xdim::display();
  const hwnd_t s = smokeHwnd.load();
  if (!d || !s) return;
  const Window win = static_cast<Window>(s);
  const int w = side(bounds.Left, bounds.Right), h = side(bounds.Top, bounds.Bottom);
  std::vector<XRectangle> cut;
  for (const rect& r : regionHoles(bounds, holes)) {
    XRectangle x = clipped(r, w, h);
    if (x.width && x.height) cut.push_back(x);
  }
  XRectangle full{0, 0, static_cast<unsigned short>(w), static_cast<unsigned short>(h)};
  if (argbMode) {
    // The input region follows the bounding one: holes show and take clicks.
    XShapeCombineRectangles(d, win, ShapeBounding, 0, 0, &full, 1, ShapeSet, YXBanded);
    if (!cut.empty())
      XShapeCombineRectangles(d, win, ShapeBounding, 0, 0, cut.data(), static_cast<int>(cut.size()), ShapeSubtract,
                              Unsorted);
  } else {
    // Every other row, minus the holes, through a one-bit mask.
    const Pixmap mask = XCreatePixmap(d, win, static_cast<unsigned>(w), static_cast<unsigned>(h), 1);
    static const char checker[] = {0x03, 0x00};
    const Pixmap stipple = XCreateBitmapFromData(d, win, checker, 2, 2);
    XGCValues v{};
    v.foreground = 1;
    v.background = 0;
    v.fill_style = FillOpaqueStippled;
    v.stipple = stipple;
    GC gc = XCreateGC(d, mask, GCForeground | GCBackground | GCFillStyle | GCStipple, &v);
    XFillRectangle(d, mask, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!cut.empty()) {
      XSetFillStyle(d, gc, FillSolid);
      XSetForeground(d, gc, 0);
      XFillRectangles(d, mask, gc, cut.data(), static_cast<int>(cut.size()));
    }
    XShapeCombineMask(d, win, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, stipple);
    XFreePixmap(d, mask);
    if (Window c = catcherHwnd.load()) {
      XShapeCombineRectangles(d, c, ShapeInput, 0, 0, &full, 1, ShapeSet, YXBanded);
      if (!cut.empty())
        XShapeCombineRectangles(d, c, ShapeInput, 0, 0, cut.data(), static_cast<int>(cut.size()), ShapeSubtract,
                                Unsorted);
    }
  }
}

void updateSmokeHole() {
  if (smokeFinal.load()) return;
  if (!hasTargets()) return;
  ::Display* d = xdim::display();
  if (!d) return;
  std::vector<rect> holes;
  std::vector<hwnd_t> s = targetsSnapshot();
  const rect bounds = screenBounds(d);
  const Window card = xdim::cardWindow();
  rect cardRect{};
  bool all, cardOk = false, anyHere = false;
  {
    // One trap for the whole batch: a closed window is an answer, and a tick
    // with nothing moved costs the geometry requests and two syncs.
    x11::ErrorTrap trap(d);
    all = readHoles(d, s, holes, anyHere);
    if (card) {
      const Window f = xdim::cardFrame();
      cardOk = f && x11::rootChildRect(d, f, cardRect);
    }
  }
  if (!all) {
    if (!pruneDeadTargets()) {
      hideSmoke();
      return;
    }
    // Frames may have changed hands: watch the survivors anew.
    if (rootWatched) xdim::watchWindows(true);
    s = targetsSnapshot();
    x11::ErrorTrap trap(d);
    readHoles(d, s, holes, anyHere);
  }
  if (!anyHere) {
    // Nothing kept on this workspace: dimming all of it would leave the user
    // nothing to click. Away until a kept window is shown again.
    if (!smokeAway.exchange(true)) {
      forgetGeometry();
      calls().hide(smokeHwnd.load());
      logf("smoke away: no kept window on this workspace");
    }
    return;
  }
  if (smokeAway.exchange(false)) logf("smoke back: a kept window is on this workspace");
  if (cardOk) holes.push_back(cardRect);
  {
    std::lock_guard<std::mutex> lk(geomMu);
    if (bounds == lastSmoke.bounds && rectsEqual(holes, lastSmoke.holes)) return;
    lastSmoke.bounds = bounds;
    lastSmoke.holes = holes;
  }
  const hwnd_t smoke = smokeHwnd.load();
  SmokeCalls& c = calls();
  c.move(smoke, bounds);
  c.region(smoke, bounds, holes);
  c.show(smoke);
  c.toTop(smoke);
}

void showSmoke() {
  if (smokeFinal.load()) return;
  std::vector<hwnd_t> s;
  if (pruneDeadTargets()) s = targetsSnapshot();  // only this thread writes the list
  if (s.empty()) {
    // A new choice with no live window in it ends a dimming that was on.
    if (smokeOn.load()) {
      hideSmokeHere();
    } else {
      hookEmitNow();
    }
    return;
  }
  ensureSmokeWindow();
  xdim::cardWindow(true);
  xdim::seam("show:listed");
  lowerRaised(s);
  raiseTargets(s);
  xdim::seam("show:raised");
  xdim::watchWindows(true);
  {
    std::lock_guard<std::mutex> lk(geomMu);
    lastSmoke.holes.clear();
  }
  updateSmokeHole();
  // A kept window may have closed while it was raised: the update then found
  // none left and hid (state pushed, "smoke off" logged).
  if (!hasTargets()) return;
  s = targetsSnapshot();
  if (::Display* d = xdim::display()) x11::activate(d, static_cast<Window>(s.back()));
  keepCardVisible();
  if (smokeFinal.load()) return;
  smokeOn.store(true);
  startTracking();
  hookSetBannersMuted(hookMuteToastsNow());
  logf("smoke on, %d target(s)", static_cast<int>(s.size()));
  hookEmitNow();
}

void hideSmokeAnswering(std::uintptr_t ticket) {
  hideSmoke();
  if (ticket == 0) return;
  std::uint64_t t = ticket, seen = finalDone.load();
  while (seen < t && !finalDone.compare_exchange_weak(seen, t)) {
  }
  {
    std::lock_guard<std::mutex> lk(finalMu);
  }
  finalCv.notify_all();
}

void destroySmokeWindow() {
  if (!xdim::onController()) return;
  stopTracking();
  smokeOn.store(false);
  destroyOverlay(xdim::display());
}

void hideSmoke() {
  // With the controller running, only it touches the overlay; another thread
  // calling here is shutdown, which hands the work over and waits.
  if (nativeThreadId.load() == 0 || ctrlHwnd.load() == 0 || xdim::onController()) {
      hideSmokeHere();
  } else {
    hideSmokeFinal();
  }
}

void startTracking() {
  if (!xdim::onController()) return;
  xdim::setTrackingTimer(true);
  if (!rootWatched) xdim::watchWindows(true);
}

void stopTracking() {
  if (!xdim::onController()) return;
  xdim::setTrackingTimer(false);
  xdim::watchWindows(false);
}

}  // namespace dp
