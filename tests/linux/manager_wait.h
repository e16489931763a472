#pragma once
// openbox announces itself before it manages anything, and a window mapped
// in between stays unmanaged for good: map a probe until it is framed.
// Include after <gtest/gtest.h> (Xlib's macros).
#include <X11/Xlib.h>

#include "wait.h"
#include "x11/xdisplay.h"

namespace dptest {

inline bool waitForManager(::Display* d) {
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 40, 0, 0, 0);
  bool framed = false;
  for (int i = 0; i < 60 && !framed; ++i) {
    XMapWindow(d, probe);
    XSync(d, False);
    framed = eventually([&] { return dp::x11::topLevelOf(d, probe) != probe; }, std::chrono::milliseconds(500));
    if (!framed) {
      XUnmapWindow(d, probe);
      XSync(d, False);
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return framed;
}

}  // namespace dptest
