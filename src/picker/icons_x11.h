#pragma once
// Window icons on X11, read from the icon property the window's client put
// on it (_NET_WM_ICON).
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace dp {

// The property is read whole up to this many items (4 MiB on the wire):
// more than any real set of icons. Of a larger one only the images that lie
// wholly inside this part count.
constexpr long kMaxNetWmIconItems = 1L << 20;

// The window's icon as the picker's PNG data URL, scaled to 32 x 32 from the
// image nearest that size; empty when the window has none that can be drawn.
// `netWmIcon` is the atom _NET_WM_ICON.
std::string windowIconDataURL(::Display* d, Window w, Atom netWmIcon);

}  // namespace dp
