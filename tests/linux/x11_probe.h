/*
 * Wraps one Xlib connection that tests use to read what the window manager and server publish
 * about windows: the client list, names, states, iconic state, the active window and the work
 * area. Display owns the connection, closes it when destroyed and cannot be copied. Every query
 * goes through the two property readers, longs and text, which return an empty result on any
 * failure, so callers see an empty vector, an empty string, None or false rather than an error.
 */
#pragma once
// What the X server says about a window, read with Xlib: the tests' own eyes,
// independent of GTK.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wait.h"

namespace dptest::x11 {

class Display {
 public:
  // XOpenDisplay(nullptr) connects to the display named by DISPLAY and may give null, so callers
  // check operator bool before any query.
  Display() : d_(XOpenDisplay(nullptr)) {}
  ~Display() {
    if (d_) XCloseDisplay(d_);
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  ::Display* get() const { return d_; }
  explicit operator bool() const { return d_ != nullptr; }
  Atom atom(const char* name) const { return XInternAtom(d_, name, False); }

  std::vector<unsigned long> longs(Window w, const char* prop, Atom type = AnyPropertyType) const {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1024 items from offset 0, so anything longer is cut off. Xlib hands format-32
    // data over as longs, which is why the cast below uses unsigned long; any other format gives
    // an empty vector.
    if (XGetWindowProperty(d_, w, atom(prop), 0, 1024, False, type, &actual, &format, &n, &after, &data) == Success &&
        data) {
      if (format == 32) {
        auto* p = reinterpret_cast<unsigned long*>(data);
        out.assign(p, p + n);
      }
      XFree(data);
    }
    return out;
  }

  std::string text(Window w, const char* prop) const {
    std::string out;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length of 4096 is counted in 32-bit units. Only format-8 data is kept.
    if (XGetWindowProperty(d_, w, atom(prop), 0, 4096, False, AnyPropertyType, &actual, &format, &n, &after, &data) ==
            Success &&
        data) {
      if (format == 8) out.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return out;
  }

  // Top-level client windows the window manager lists.
  std::vector<Window> clients() const {
    std::vector<Window> out;
    for (unsigned long w : longs(DefaultRootWindow(d_), "_NET_CLIENT_LIST")) out.push_back(static_cast<Window>(w));
    return out;
  }

  Window findByName(const std::string& name) const {
    for (Window w : clients())
      if (text(w, "_NET_WM_NAME") == name) return w;
    return None;
  }

  bool hasState(Window w, const char* state) const {
    const Atom a = atom(state);
    for (unsigned long s : longs(w, "_NET_WM_STATE"))
      if (s == a) return true;
    return false;
  }

  // The window's outer rectangle in root coordinates.
  bool rootRect(Window w, int& x, int& y, int& width, int& height) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a)) return false;
    Window child = None;
    // The position is the window's origin (0,0) translated into root coordinates, and the size
    // comes from the attributes.
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    width = a.width;
    height = a.height;
    return true;
  }

  bool iconic(Window w) const {
    auto s = longs(w, "WM_STATE", atom("WM_STATE"));
    return !s.empty() && s[0] == IconicState;
  }

  Window active() const {
    auto a = longs(DefaultRootWindow(d_), "_NET_ACTIVE_WINDOW");
    return a.empty() ? None : static_cast<Window>(a[0]);
  }

  // The work area the window manager publishes for the first desktop.
  bool workArea(int& x, int& y, int& w, int& h) const {
    auto wa = longs(DefaultRootWindow(d_), "_NET_WORKAREA");
    // _NET_WORKAREA holds four values per desktop, so the first four belong to desktop 0.
    if (wa.size() < 4) return false;
    x = static_cast<int>(wa[0]);
    y = static_cast<int>(wa[1]);
    w = static_cast<int>(wa[2]);
    h = static_cast<int>(wa[3]);
    return true;
  }

 private:
  ::Display* d_;
};

using dptest::eventually;

}  // namespace dptest::x11
