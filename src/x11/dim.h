#pragma once
// What the dimming needs of X11 beyond the ground: a window's top-level frame
// and its outer rectangle in one round trip, the ICCCM state, the window
// manager's hints (_NET_WM_STATE, activation, restacking) sent the way the
// manager expects them, and whether a compositing manager runs.
#include <X11/Xlib.h>

#include "base/rect.h"

namespace dp::x11 {

// The child of the root that holds `w` (the manager's frame, or `w` itself
// when it is not reparented); None when the window is gone.
Window topLevelOf(::Display* d, Window w);
// The outer rectangle of a child of the root, border included, with one
// request; false when the request failed (the window is gone). Errors must
// be trapped by the caller (one ErrorTrap serves a whole batch).
bool rootChildRect(::Display* d, Window w, rect& out);

// WM_STATE as the manager set it: WithdrawnState (0) when missing.
long wmState(::Display* d, Window w);
// A client the user still has: it exists and is mapped or iconified by the
// manager (a withdrawn client is closed as far as we are concerned).
bool clientAlive(::Display* d, Window w);

// Whether _NET_WM_STATE of `w` holds `state`.
bool hasNetState(::Display* d, Window w, Atom state);
// Asks the manager to add (true) or remove (false) `state` on `w`.
void changeNetState(::Display* d, Window w, Atom state, bool add);
// Asks the manager to activate `w` (focus, raise, de-iconify), as a pager.
void activate(::Display* d, Window w);
// Asks the manager to stack `w` directly below (or above) `sibling`; with
// sibling None, at the top (Above) or bottom (Below) of its layer.
void restack(::Display* d, Window w, Window sibling, bool below);

// Whether a window manager announces itself (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRuns(::Display* d);
// Whether a compositing manager owns _NET_WM_CM_S<screen>.
bool compositorRuns(::Display* d);

}  // namespace dp::x11
