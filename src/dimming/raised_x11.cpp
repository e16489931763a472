// The raised windows' record on X11: a window is known again by its id, its
// WM_CLASS and the process it says it belongs to (_NET_WM_PID), so an id the
// server has since given to another client's window is never touched.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "dimming/ctrl_x11.h"
#include "dimming/raised.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

Atom aboveAtom(::Display* d) { return XInternAtom(d, "_NET_WM_STATE_ABOVE", False); }

RaisedEntry entryOf(::Display* d, Window w) {
  return RaisedEntry{w, static_cast<std::int64_t>(x11::windowPid(d, w)), x11::text(d, w, XA_WM_CLASS)};
}

}  // namespace

void noteFirstRaises(const std::vector<hwnd_t>& list) {
  const std::vector<hwnd_t> fresh = notRaisedYet(list);
  if (fresh.empty()) return;
  ::Display* d = xdim::display();
  if (!d) return;
  x11::ErrorTrap trap(d);  // a window closed since the list was taken is no fault
  const Atom above = aboveAtom(d);
  std::vector<RaisedEntry> entries;
  for (hwnd_t h : fresh) {
    const Window w = static_cast<Window>(h);
    // Above by its own choice: never ours to lower, so not recorded.
    if (!x11::clientAlive(d, w) || x11::hasNetState(d, w, above)) continue;
    entries.push_back(entryOf(d, w));
  }
  recordRaising(entries);
}

void restoreStaleRaised() {
  if (holdFile().read().raised.empty()) return;
  x11::Connection conn;
  ::Display* d = conn.get();
  if (!d) return;  // no display: the record waits for a start that has one
  x11::ErrorTrap trap(d);
  const Atom above = aboveAtom(d);
  restoreStaleRaisedWith(
      holdFile(),
      [&](std::uint64_t id) -> std::optional<WindowNow> {
        const Window w = static_cast<Window>(id);
        if (!x11::clientAlive(d, w)) return std::nullopt;
        RaisedEntry e = entryOf(d, w);
        return WindowNow{e.pid, e.cls, x11::hasNetState(d, w, above)};
      },
      [&](std::uint64_t id) { x11::changeNetState(d, static_cast<Window>(id), above, false); });
  XSync(d, False);
}

}  // namespace dp
