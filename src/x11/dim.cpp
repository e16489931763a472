/*
 * Helpers for the dimming code that find a window's root-level frame and outer rectangle, read the
 * ICCCM WM_STATE, and ask the window manager for state changes, activation and restacking. Each
 * request to the manager goes through sendToManager as a client message to the root window, marked
 * as coming from a pager. The query helpers read properties through longs, which sets its own
 * error trap.
 */
#include "x11/dim.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string>

#include "x11/xdisplay.h"

namespace dp::x11 {

namespace {

constexpr long kSourcePager = 2;  // requests from a pager are never second-guessed by the manager
constexpr long kNetStateRemove = 0, kNetStateAdd = 1;

// The manager listens for these requests on the root with both substructure masks; data.l[4] stays
// zero.
void sendToManager(::Display* d, Window w, const char* type, long l0, long l1, long l2, long l3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace

Window topLevelOf(::Display* d, Window w) {
  if (!d || !w) return None;
  ErrorTrap trap(d);
  const Window root = DefaultRootWindow(d);
  // A frame nests the client a few levels deep at most.
  for (int depth = 0; depth < 8; ++depth) {
    Window rootRet = None, parent = None;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &rootRet, &parent, &kids, &n)) return None;
    // Only the parent is needed, so the child list is freed at once.
    if (kids) XFree(kids);
    if (parent == root || parent == None) return w;
    w = parent;
  }
  return None;
}

bool rootChildRect(::Display* d, Window w, rect& out) {
  Window rootRet = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, w, &rootRet, &x, &y, &width, &height, &border, &depth)) return false;
  // The border lies on both sides, so a width of 100 with a border of 1 spans 102.
  const int outerW = static_cast<int>(width + 2 * border), outerH = static_cast<int>(height + 2 * border);
  out = rect{x, y, x + outerW, y + outerH};
  return true;
}

long wmState(::Display* d, Window w) {
  const Atom a = XInternAtom(d, "WM_STATE", False);
  const auto v = longs(d, w, a, a);
  // The first item of the property is the state.
  return v.empty() ? WithdrawnState : static_cast<long>(v[0]);
}

bool clientAlive(::Display* d, Window w) {
  if (!d || !w) return false;
  XWindowAttributes a{};
  {
    ErrorTrap trap(d);
    // The trap closes here, so the property read below runs under a trap of its own.
    if (!XGetWindowAttributes(d, w, &a) || trap.failed()) return false;
  }
  if (a.map_state != IsUnmapped) return true;
  // Unmapped but still the manager's: minimised, or on a workspace not shown
  // (icewm and others unmap the client itself there and leave it Normal).
  // A client that withdrew itself is Withdrawn, or has no state at all.
  const long st = wmState(d, w);
  return st == IconicState || st == NormalState;
}

bool hasNetState(::Display* d, Window w, Atom state) {
  for (unsigned long s : longs(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM))
    if (s == state) return true;
  return false;
}

void changeNetState(::Display* d, Window w, Atom state, bool add) {
  // The data holds the action, the property, no second property, and then the source.
  sendToManager(d, w, "_NET_WM_STATE", add ? kNetStateAdd : kNetStateRemove, static_cast<long>(state), 0,
                kSourcePager);
}

// Sends source pager, timestamp CurrentTime, and no currently active window.
void activate(::Display* d, Window w) { sendToManager(d, w, "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime, 0, 0); }

void restack(::Display* d, Window w, Window sibling, bool below) {
  sendToManager(d, w, "_NET_RESTACK_WINDOW", kSourcePager, static_cast<long>(sibling), below ? Below : Above, 0);
}

bool windowManagerRuns(::Display* d) {
  const auto v = longs(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
  return !v.empty() && v[0] != 0;
}

bool compositorRuns(::Display* d) {
  // Screen 0, for example, gives _NET_WM_CM_S0.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

}  // namespace dp::x11
