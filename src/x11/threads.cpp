/*
 * Turns on Xlib's internal locking; returns true unless XInitThreads fails.
 */
#include "x11/threads.h"

#include <X11/Xlib.h>

namespace dp::x11 {

bool initThreads() { return XInitThreads() != 0; }

}  // namespace dp::x11
