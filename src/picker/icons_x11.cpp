#include "picker/icons_x11.h"

#include <X11/Xatom.h>

#include "picker/net_wm_icon.h"
#include "x11/xdisplay.h"

namespace dp {

std::string windowIconDataURL(::Display* d, Window w, Atom netWmIcon) {
  // The server answers from the property the client stored earlier: a hung
  // client cannot hold this up (unlike WM_GETICON on Windows, which waits
  // for the window's own thread).
  const std::vector<unsigned long> icon = x11::longsUntrapped(d, w, netWmIcon, XA_CARDINAL, kMaxNetWmIconItems);
  if (icon.empty()) return {};
  return netWmIconDataURL(icon);
}

}  // namespace dp
