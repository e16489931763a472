/*
 * Sets up what the picker and card-window tests share: spawned clients and windows the test builds
 * itself. A Client is started by posix_spawnp and is sent SIGTERM and reaped by end() or its
 * destructor. waitForClient polls the window manager's client list for a given name.
 * waitForManager runs the probe from manager_wait.h, with being listed as the sign that the
 * manager has taken it. makeWindow turns a WindowPlan into a window, sets only the properties the
 * plan fills, then maps and syncs it.
 */
#pragma once
// What the picker and card-window tests share: real X clients started and
// ended by process id, and windows of the test's own made to show one
// property each. Include after <gtest/gtest.h>.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "manager_wait.h"
#include "wait.h"
#include "x11/xdisplay.h"

// Passed to posix_spawnp so each client inherits the test's whole environment, display included.
extern char** environ;

namespace pick {

using dptest::eventually;

// A program nobody here wrote, on the test's display; ended by its pid.
class Client {
 public:
  explicit Client(std::vector<std::string> argv) {
    std::vector<char*> args;
    // The pointers refer into the constructor's own copy of argv, which outlives the spawn call;
    // posix_spawnp searches PATH for args[0].
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // On a failed spawn pid_ stays 0, so end() and the destructor do nothing.
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
  }
  ~Client() { end(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  pid_t pid() const { return pid_; }
  // Blocks in waitpid until the client has exited; zeroing pid_ makes a second call, such as the
  // destructor's after an explicit end(), do nothing.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// The managed client window whose name is `title`; None when it never came.
inline Window waitForClient(::Display* d, const std::string& title) {
  Window found = None;
  // Takes the first listed window whose name matches; found stays None if the wait runs out.
  eventually([&] {
    for (Window w : dp::x11::clientList(d, false)) {
      if (dp::x11::windowName(d, w) == title) {
        found = w;
        return true;
      }
    }
    return false;
  });
  return found;
}

inline bool listed(::Display* d, Window w) {
  for (Window x : dp::x11::clientList(d, false))
    if (x == w) return true;
  return false;
}

// Once per process: the manager lists a probe window (see manager_wait.h).
inline bool waitForManager(dp::x11::Connection& c) {
  // Only a success is cached; after a failed probe the next call probes again, with up to 20 map
  // attempts each time.
  static bool ready = false;
  if (!ready) ready = dptest::waitForManager(c.get(), listed, 20);
  return ready;
}

struct WindowPlan {
  std::string title;                    // empty: no name at all
  bool latin1Name = false;              // WM_NAME only, as STRING
  std::optional<long> pid;              // _NET_WM_PID
  std::vector<const char*> types;       // _NET_WM_WINDOW_TYPE, in order
  std::vector<const char*> states;      // _NET_WM_STATE
  std::optional<long> desktop;          // _NET_WM_DESKTOP
  Window transientFor = None;
  std::vector<unsigned long> icon;      // _NET_WM_ICON
  std::vector<long> strutPartial;       // _NET_WM_STRUT_PARTIAL (12 numbers)
  std::string resClass;                 // WM_CLASS class
  bool staticGravity = false;
  bool overrideRedirect = false;
  bool map = true;
  int x = 100, y = 100, w = 200, h = 150;
};

inline void setAtoms(dp::x11::Connection& c, Window w, const char* prop, const std::vector<const char*>& names) {
  std::vector<long> atoms;
  // Atoms are widened to long because Xlib reads format-32 property data as longs.
  for (const char* n : names) atoms.push_back(static_cast<long>(c.atom(n)));
  XChangeProperty(c.get(), w, c.atom(prop), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

inline void setCardinals(dp::x11::Connection& c, Window w, const char* prop, const std::vector<long>& v) {
  XChangeProperty(c.get(), w, c.atom(prop), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
}

inline void setIcon(dp::x11::Connection& c, Window w, const std::vector<unsigned long>& icon) {
  // Xlib takes format-32 data as longs.
  XChangeProperty(c.get(), w, c.atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

inline Window makeWindow(dp::x11::Connection& c, const WindowPlan& s) {
  ::Display* d = c.get();
  // Zeroed first; the server reads only the two fields named in the value mask below.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = s.overrideRedirect ? True : False;
  attrs.background_pixel = 0x336699;
  Window win = XCreateWindow(d, c.root(), s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  // An empty title sets no name. Otherwise exactly one property is written: WM_NAME as STRING when
  // latin1Name is set, else only _NET_WM_NAME as UTF8_STRING.
  if (!s.title.empty()) {
    if (s.latin1Name) {
      XChangeProperty(d, win, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.title.data()), static_cast<int>(s.title.size()));
    } else {
      XChangeProperty(d, win, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.title.data()), static_cast<int>(s.title.size()));
    }
  }
  if (s.pid) setCardinals(c, win, "_NET_WM_PID", {*s.pid});
  if (!s.types.empty()) setAtoms(c, win, "_NET_WM_WINDOW_TYPE", s.types);
  if (!s.states.empty()) setAtoms(c, win, "_NET_WM_STATE", s.states);
  if (s.desktop) setCardinals(c, win, "_NET_WM_DESKTOP", {*s.desktop});
  if (s.transientFor != None) XSetTransientForHint(d, win, s.transientFor);
  if (!s.icon.empty()) setIcon(c, win, s.icon);
  if (!s.strutPartial.empty()) setCardinals(c, win, "_NET_WM_STRUT_PARTIAL", s.strutPartial);
  if (!s.resClass.empty()) {
    XClassHint hint{};
    // XClassHint takes non-const char*, so both strings are local copies; res_name is always
    // "test".
    std::string name = "test", cls = s.resClass;
    hint.res_name = name.data();
    hint.res_class = cls.data();
    XSetClassHint(d, win, &hint);
  }
  XSizeHints hints{};
  // The position is always marked as both user- and program-given, with the plan's x and y.
  hints.flags = USPosition | PPosition;
  hints.x = s.x;
  hints.y = s.y;
  if (s.staticGravity) {
    hints.flags |= PWinGravity;
    hints.win_gravity = StaticGravity;
  }
  XSetWMNormalHints(d, win, &hints);
  // With map false the window gets all its properties but stays unmapped. XSync makes the server
  // handle every request above before the caller inspects the window.
  if (s.map) XMapWindow(d, win);
  XSync(d, False);
  return win;
}

}  // namespace pick
