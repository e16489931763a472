#pragma once
// Xlib's own locking, switched on before the first Xlib call of the process:
// the card's thread, the controller, the shortcuts, the tick and the shared
// connection all speak Xlib at once, and libX11 before 1.8 does not lock by
// itself. Declared without Xlib's header so the entry can call it without
// taking in Xlib's macros.
namespace dp::x11 {

// XInitThreads; false when Xlib was built without thread support.
bool initThreads();

}  // namespace dp::x11
