#pragma once
// openbox announces itself before it manages anything, and a window mapped
// in between stays unmanaged for good: map a probe until the manager has
// taken it (framed, unless the caller asks for another sign such as being in
// the client list). Include after <gtest/gtest.h> (Xlib's macros).
#include <X11/Xlib.h>

#include <functional>

#include "wait.h"
#include "x11/dim.h"

namespace dptest {

inline bool framedByManager(::Display* d, Window w) { return dp::x11::topLevelOf(d, w) != w; }

inline bool waitForManager(::Display* d, const std::function<bool(::Display*, Window)>& taken = framedByManager,
                           int tries = 60) {
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 40, 0, 0, 0);
  bool done = false;
  for (int i = 0; i < tries && !done; ++i) {
    XMapWindow(d, probe);
    XSync(d, False);
    done = eventually([&] { return taken(d, probe); }, std::chrono::milliseconds(500));
    if (!done) {
      XUnmapWindow(d, probe);
      XSync(d, False);
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return done;
}

}  // namespace dptest
