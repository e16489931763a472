#include "picker/icons_x11.h"

#include <X11/Xatom.h>

#include "picker/net_wm_icon.h"

namespace dp {

std::vector<unsigned long> readLongs(::Display* d, Window w, Atom prop, Atom type, long maxItems) {
  std::vector<unsigned long> out;
  if (!d || !w || prop == None) return out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, maxItems, False, type, &actual, &format, &n, &after, &data) == Success &&
      data) {
    // Xlib hands format-32 items back as longs, whatever the width of long.
    if (format == 32) {
      const auto* p = reinterpret_cast<const unsigned long*>(data);
      out.assign(p, p + n);
    }
    XFree(data);
  }
  return out;
}

std::string windowIconDataURL(::Display* d, Window w, Atom netWmIcon) {
  // The server answers from the property the client stored earlier: a hung
  // client cannot hold this up (unlike WM_GETICON on Windows, which waits
  // for the window's own thread).
  const std::vector<unsigned long> icon = readLongs(d, w, netWmIcon, XA_CARDINAL, kMaxNetWmIconItems);
  if (icon.empty()) return {};
  return netWmIconDataURL(icon);
}

}  // namespace dp
