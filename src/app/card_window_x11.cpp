// The card's own window on X11: its outer rectangle, the work area of its
// monitor, and moves that put its frame where docking asks.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <optional>
#include <string>
#include <vector>

#include "app/card_window.h"
#include "app/work_area.h"
#include "x11/shared_connection.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

// These run on the page's call workers and on the tick: they ask over the
// shared connection (an Xlib connection is not safe on two threads at once)
// rather than opening one per call.

// _NET_MOVERESIZE_WINDOW: gravity in bits 0-7, x and y given (bits 8, 9),
// the request from an application (source 1, bits 12-13).
constexpr long kMoveXY = (1L << 8) | (1L << 9);
constexpr long kSourceApplication = 1L << 12;

std::vector<rect> monitorsOf(::Display* d) {
  std::vector<rect> out;
  int evBase = 0, errBase = 0, major = 0, minor = 0;
  // Monitors came with RandR 1.5; older servers give the whole screen.
  if (XRRQueryExtension(d, &evBase, &errBase) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), True, &n)) {
      for (int i = 0; i < n; ++i) {
        out.push_back(rect{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height});
      }
      XRRFreeMonitors(m);
    }
  }
  if (out.empty()) out.push_back(x11::screenRect(d));
  return out;
}

std::vector<rect> rectsOf(const std::vector<unsigned long>& v) {
  std::vector<rect> out;
  for (std::size_t i = 0; i + 4 <= v.size(); i += 4) {
    const auto x = static_cast<std::int32_t>(v[i]), y = static_cast<std::int32_t>(v[i + 1]);
    const auto w = static_cast<std::int32_t>(v[i + 2]), h = static_cast<std::int32_t>(v[i + 3]);
    if (w > 0 && h > 0) out.push_back(rect{x, y, x + w, y + h});
  }
  return out;
}

// The panels' claims on the screen's edges, from every client that makes one.
std::vector<Strut> strutsOf(::Display* d) {
  std::vector<Strut> out;
  const Atom partial = XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), plain = XInternAtom(d, "_NET_WM_STRUT", False);
  const rect screen = x11::screenRect(d);
  for (Window c : x11::clientList(d, false)) {
    std::vector<unsigned long> v = x11::longs(d, c, partial, XA_CARDINAL);
    if (v.size() < 12) {
      v = x11::longs(d, c, plain, XA_CARDINAL);
      if (v.size() < 4) continue;
      // The old form claims whole edges.
      v.resize(12);
      v[4] = v[6] = static_cast<unsigned long>(screen.Top);
      v[5] = v[7] = static_cast<unsigned long>(screen.Bottom - 1);
      v[8] = v[10] = static_cast<unsigned long>(screen.Left);
      v[9] = v[11] = static_cast<unsigned long>(screen.Right - 1);
    }
    auto n = [&](std::size_t i) { return static_cast<std::int64_t>(v[i] & 0xFFFFFFFFul); };
    out.push_back(Strut{n(0), n(1), n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9), n(10), n(11)});
  }
  return out;
}

bool workAreaAt(::Display* d, const rect& win, rect& out) {
  const std::vector<rect> monitors = monitorsOf(d);
  const int m = nearestMonitor(monitors, win);
  if (m < 0) return false;

  const Window root = DefaultRootWindow(d);
  const auto current = x11::longs(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL);
  const unsigned long desk = current.empty() ? 0 : (current[0] & 0xFFFFFFFFul);

  // Per-monitor work areas, where the window manager keeps them (mutter).
  std::vector<rect> perMonitor;
  const std::string gtkName = "_GTK_WORKAREAS_D" + std::to_string(desk);
  if (const Atom gtk = XInternAtom(d, gtkName.c_str(), True); gtk != None) {
    perMonitor = rectsOf(x11::longs(d, root, gtk, XA_CARDINAL));
  }
  // Otherwise the one work area of the desktop (four numbers per desktop).
  std::optional<rect> desktopArea;
  const std::vector<rect> areas = rectsOf(x11::longs(d, root, XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL));
  if (!areas.empty()) desktopArea = desk < areas.size() ? areas[desk] : areas[0];

  const rect& monitor = monitors[static_cast<std::size_t>(m)];
  if (perMonitor.empty() && monitors.size() > 1) {
    // One _NET_WORKAREA for all monitors takes a panel's band off every one
    // of them: the panels' own claims say which monitor they are on.
    const std::vector<Strut> struts = strutsOf(d);
    if (!struts.empty()) {
      out = monitorAreaLessStruts(monitor, x11::screenRect(d), struts);
      return true;
    }
  }
  out = monitorWorkArea(monitor, desktopArea, perMonitor);
  return true;
}

bool workAreaOn(::Display* d, Window w, rect& out) {
  rect win;
  if (!x11::frameRect(d, w, win)) return false;
  return workAreaAt(d, win, out);
}

bool managerSupports(::Display* d, Atom what) {
  for (unsigned long a : x11::longs(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM)) {
    if (static_cast<Atom>(a) == what) return true;
  }
  return false;
}

void moveOn(::Display* d, Window w, std::int32_t x, std::int32_t y) {
  // A window the manager has taken on carries WM_STATE.
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const bool managed = !x11::longs(d, w, wmState, wmState).empty();
  const Atom moveResize = XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False);
  x11::ErrorTrap trap(d);
  if (managed && managerSupports(d, moveResize)) {
    // Asked of the manager with north-west gravity: (x, y) is where the
    // frame's top-left corner goes, whatever gravity the window itself
    // declares. Only x and y are given, so the size and stacking stay, and
    // nothing is activated.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = moveResize;
    e.xclient.format = 32;
    e.xclient.data.l[0] = NorthWestGravity | kMoveXY | kSourceApplication;
    e.xclient.data.l[1] = x;
    e.xclient.data.l[2] = y;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    std::int32_t cx = x, cy = y;
    if (managed) {
      // A manager without the message places the frame by the window's own
      // gravity: with static gravity (x, y) would be the client's corner,
      // so step in by the frame's left and top edges.
      XSizeHints hints{};
      long supplied = 0;
      if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PWinGravity) &&
          hints.win_gravity == StaticGravity) {
        rect outer, inner;
        if (x11::frameRect(d, w, outer) && x11::clientRect(d, w, inner)) {
          cx += inner.Left - outer.Left;
          cy += inner.Top - outer.Top;
        }
      }
    }
    XMoveWindow(d, w, cx, cy);
  }
  XFlush(d);
}

}  // namespace

bool workAreaOfWindow(hwnd_t hwnd, rect& out) {
  return x11::sharedConnection().with(false,
                                      [&](::Display* d) { return workAreaOn(d, static_cast<Window>(hwnd), out); });
}

std::vector<rect> monitorRects() {
  return x11::sharedConnection().with(std::vector<rect>{}, [](::Display* d) { return monitorsOf(d); });
}

bool workAreaNearRect(const rect& r, rect& out) {
  return x11::sharedConnection().with(false, [&](::Display* d) { return workAreaAt(d, r, out); });
}

rect windowRectOf(hwnd_t hwnd) {
  return x11::sharedConnection().with(rect{}, [hwnd](::Display* d) {
    rect r;
    x11::frameRect(d, static_cast<Window>(hwnd), r);
    return r;
  });
}

void moveWindowTo(hwnd_t hwnd, std::int32_t x, std::int32_t y) {
  if (hwnd == 0) return;
  x11::sharedConnection().with(0, [&](::Display* d) {
    moveOn(d, static_cast<Window>(hwnd), x, y);
    return 0;
  });
}

// X11 has no border colour of the system's own to set: the card's frame is
// the window manager's.
void disableDwmBorder(hwnd_t /*hwnd*/) {}

}  // namespace dp
