// The picker's list on X11: the window manager's clients, through the same
// filter as on Windows, with X11's answers to its questions.
//
// Every question here is a property or attribute the X server answers
// itself, from what the client stored earlier. A client that hangs cannot
// hold the list up: nothing is sent to the client and nothing waits for it
// (on Windows the icon is asked of the window's own thread, hence the time
// bound there). Only a client that grabbed the whole server could, and then
// every program on the desktop waits with us.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <exception>
#include <mutex>

#include "base/log.h"
#include "picker/icons_x11.h"
#include "picker/windowlist.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

std::mutex listMu;

// The atoms one listing needs, interned in one round trip.
enum atomId {
  aNetWmName,
  aUtf8String,
  aNetWmPid,
  aWmState,
  aNetWmWindowType,
  aNetWmState,
  aSkipTaskbar,
  aNetWmDesktop,
  aNetCurrentDesktop,
  aNetWmIcon,
  aTypeDesktop,
  aTypeDock,
  aTypeSplash,
  aTypeMenu,
  aTypeDropdownMenu,
  aTypePopupMenu,
  aTypeTooltip,
  aTypeNotification,
  aTypeCombo,
  aTypeDnd,
  aTypeNormal,
  aTypeDialog,
  aTypeUtility,
  aTypeToolbar,
  atomCount
};

constexpr std::array<const char*, atomCount> kAtomNames = {
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
    "_NET_WM_ICON",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
};

constexpr unsigned long kAllDesktops = 0xFFFFFFFFul;
// Windows of this program carry a class of this name (the overlay is
// "DuskPaneSmoke"), whatever process-id property they have or lack.
constexpr const char* kOurClassPrefix = "DuskPane";

struct listing {
  ::Display* d = nullptr;
  std::array<Atom, atomCount> atoms{};
  std::uint32_t pid = 0;
  std::string host;
  bool haveDesktop = false;
  unsigned long desktop = 0;
  Atom operator[](atomId i) const { return atoms[i]; }
};

// The filter's questions in X11's terms. Each answer is one request to the
// server, asked only when the filter gets that far.
class x11WindowFacts final : public windowFacts {
 public:
  x11WindowFacts(const listing& l, Window w) : l_(l), w_(w) {}

  // Shown, or minimised: a minimised window is unmapped by the window
  // manager but is still the user's (on Windows it stays visible too).
  bool visible() override {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(l_.d, w_, &a)) return false;
    if (a.c_class == InputOnly) return false;
    if (a.map_state != IsUnmapped) return true;
    const auto state = x11::longsUntrapped(l_.d, w_, l_[aWmState], l_[aWmState], 2);
    return !state.empty() && state[0] == IconicState;
  }

  // This process's windows: by the process id the client states (when it
  // runs on this machine, where the number means our process), or by our
  // class name.
  bool ours() override {
    const auto pid = x11::longsUntrapped(l_.d, w_, l_[aNetWmPid], XA_CARDINAL, 1);
    if (!pid.empty() && static_cast<std::uint32_t>(pid[0]) == l_.pid) {
      const std::string machine = x11::textUntrapped(l_.d, w_, XA_WM_CLIENT_MACHINE, l_[aUtf8String]);
      if (machine.empty() || l_.host.empty() || machine == l_.host) return true;
    }
    XClassHint hint{};
    bool ourClass = false;
    if (XGetClassHint(l_.d, w_, &hint)) {
      ourClass = hint.res_class && std::strncmp(hint.res_class, kOurClassPrefix, std::strlen(kOurClassPrefix)) == 0;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return ourClass;
  }

  std::string title() override {
    std::string t = x11::textUntrapped(l_.d, w_, l_[aNetWmName], l_[aUtf8String]);
    if (t.empty()) t = x11::textUntrapped(l_.d, w_, XA_WM_NAME, l_[aUtf8String]);
    return t;
  }

  // Docks, desktops, splashes, menus, tooltips and notifications, and
  // windows that ask to stay off the taskbar, are what Windows calls tool
  // windows: not something a person picks from a list of applications.
  std::uint32_t exStyle() override { return skipByType() || skipTaskbar() ? kWsExToolWindow : 0; }

  // A transient window (a dialog) belongs to the window it is for, as an
  // owned window does on Windows.
  bool hasOwner() override {
    Window owner = None;
    if (!XGetTransientForHint(l_.d, w_, &owner)) return false;
    return owner != None && owner != DefaultRootWindow(l_.d);
  }

  // On another virtual desktop: what Windows reports as cloaked.
  bool cloaked() override {
    if (!l_.haveDesktop) return false;
    const auto desk = x11::longsUntrapped(l_.d, w_, l_[aNetWmDesktop], XA_CARDINAL, 1);
    if (desk.empty()) return false;
    const unsigned long v = desk[0] & 0xFFFFFFFFul;
    return v != kAllDesktops && v != l_.desktop;
  }

 private:
  bool skipByType() {
    // A list in order of preference: the first type we know decides.
    for (unsigned long t : x11::longsUntrapped(l_.d, w_, l_[aNetWmWindowType], XA_ATOM, 32)) {
      const Atom a = static_cast<Atom>(t);
      for (atomId skip : {aTypeDesktop, aTypeDock, aTypeSplash, aTypeMenu, aTypeDropdownMenu, aTypePopupMenu,
                          aTypeTooltip, aTypeNotification, aTypeCombo, aTypeDnd}) {
        if (a == l_[skip]) return true;
      }
      for (atomId keep : {aTypeNormal, aTypeDialog, aTypeUtility, aTypeToolbar}) {
        if (a == l_[keep]) return false;
      }
    }
    return false;
  }

  bool skipTaskbar() {
    for (unsigned long s : x11::longsUntrapped(l_.d, w_, l_[aNetWmState], XA_ATOM, 64)) {
      if (static_cast<Atom>(s) == l_[aSkipTaskbar]) return true;
    }
    return false;
  }

  const listing& l_;
  Window w_;
};

std::vector<WindowInfo> listOn(::Display* d) {
  listing l;
  l.d = d;
  XInternAtoms(d, const_cast<char**>(kAtomNames.data()), atomCount, False, l.atoms.data());
  l.pid = static_cast<std::uint32_t>(getpid());
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) == 0) l.host = host;

  // One trap for the whole walk: a window that goes away halfway answers
  // its remaining questions with errors, which only make it drop out.
  x11::ErrorTrap trap(d);
  const auto current = x11::longsUntrapped(d, DefaultRootWindow(d), l[aNetCurrentDesktop], XA_CARDINAL, 1);
  if (!current.empty()) {
    l.haveDesktop = true;
    l.desktop = current[0] & 0xFFFFFFFFul;
  }

  std::vector<WindowInfo> list;
  for (Window w : x11::clientList(d, true)) {
    try {
      x11WindowFacts facts(l, w);
      std::string title;
      if (pickable(facts, title)) {
        list.push_back(WindowInfo{windowId(w), std::move(title), windowIconDataURL(d, w, l[aNetWmIcon])});
      }
    } catch (const std::exception& e) {
      // One bad window must not end the listing of the others.
      logf("panic listWindows: %s", e.what());
    }
  }
  return list;
}

}  // namespace

std::vector<WindowInfo> listWindows() {
  std::lock_guard<std::mutex> lk(listMu);
  // A connection of its own for each listing: the call comes from any
  // thread, and a listing is rare enough that opening one costs nothing
  // the user could notice.
  x11::Connection c;
  if (!c) return {};
  std::vector<WindowInfo> list = listOn(c.get());
  sortWindows(list);
  return list;
}

}  // namespace dp
