// The random walk's eyes and hands on an X display, answering the same JSON
// line commands as the Windows probe and soak windows:
//   x11_walktool probe     find, zorder, workarea, region, minimise, close,
//                          regget/regset (banners: the notification daemon's
//                          pause switch, read and set over D-Bus), shortcut
//                          (Ctrl+Alt+<key> through XTest)
//   x11_walktool windows   open, move, minimise, restore, topmost, close and
//                          hang: windows of another program (class DpSoakWindow)
// A window's "hwnd" is its X window id in decimal; rectangles include the
// window manager's frame.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// Opened once in main and shared by every helper below; none of the helpers opens or checks it
// again.
Display* dpy = nullptr;
// Installed in main so that a request on a window that has already gone does not end the tool; the
// failing call simply yields its failure or an empty result.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Interns with only_if_exists False, so an unknown name creates a new atom rather than returning
// None; a lookup by a fresh name then just matches nothing.
Atom atom(const char* n) { return XInternAtom(dpy, n, False); }

// Reads up to 4096 32-bit units of a property and keeps them only when the format is 32; a missing
// property, a failed read, or 8-bit or 16-bit data all give an empty vector. Xlib returns
// format-32 data as an array of long, so n entries are copied as they are.
std::vector<unsigned long> longs(Window w, const char* prop) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, atom(prop), 0, 4096, False, AnyPropertyType, &actual, &format, &n, &after, &data) ==
          Success &&
      data) {
    if (format == 32) out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    XFree(data);
  }
  return out;
}

// Same read as longs, but it keeps only 8-bit data as raw bytes, whatever the type atom is, so
// UTF8_STRING and STRING both come back unconverted.
std::string textProp(Window w, Atom prop) {
  std::string out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 4096, False, AnyPropertyType, &actual, &format, &n, &after, &data) ==
          Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

// Prefers the _NET_WM_NAME text and falls back to WM_NAME only when the first is missing or empty.
std::string title(Window w) {
  std::string t = textProp(w, atom("_NET_WM_NAME"));
  return t.empty() ? textProp(w, XA_WM_NAME) : t;
}

// Returns the class half of WM_CLASS (DpSoakWindow for windows opened by this tool), or empty when
// the window has no class hint; both strings allocated by Xlib are freed.
std::string klass(Window w) {
  XClassHint h{};
  std::string out;
  if (XGetClassHint(dpy, w, &h)) {
    if (h.res_class) out = h.res_class;
    if (h.res_name) XFree(h.res_name);
    if (h.res_class) XFree(h.res_class);
  }
  return out;
}

// True when the named atom appears anywhere in the window's _NET_WM_STATE list; a window without
// that property has no states.
bool hasState(Window w, const char* state) {
  const Atom a = atom(state);
  for (unsigned long s : longs(w, "_NET_WM_STATE"))
    if (s == a) return true;
  return false;
}

// A window counts as a client when it carries a WM_STATE property in either 8-bit or 32-bit form.
bool isClient(Window w) { return !textProp(w, atom("WM_STATE")).empty() || !longs(w, "WM_STATE").empty(); }

// The window itself or, for a frame, the client inside it.
Window clientOf(Window w, int depth = 0) {
  // Descends only at depths 0 to 2; a window at depth 3 is tested but not searched further, which
  // bounds the walk through nested frame windows.
  if (isClient(w) || depth > 2) return isClient(w) ? w : None;
  Window r = None, p = None, *kids = nullptr;
  unsigned n = 0;
  Window found = None;
  if (XQueryTree(dpy, w, &r, &p, &kids, &n)) {
    // Depth-first search that stops at the first client found, so a frame that holds two clients
    // yields only the earlier child.
    for (unsigned i = 0; i < n && !found; ++i) found = clientOf(kids[i], depth + 1);
    if (kids) XFree(kids);
  }
  return found;
}

// Top-level things, topmost first: clients (through their frames) and
// override-redirect windows (the overlay).
std::vector<Window> topLevel() {
  std::vector<Window> out;
  Window r = None, p = None, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &r, &p, &kids, &n)) return out;
  // XQueryTree lists children from bottom to top, so walking backwards puts the topmost window
  // first.
  for (unsigned i = n; i-- > 0;) {
    XWindowAttributes a{};
    // A child destroyed between the tree query and this call fails here and is skipped.
    if (!XGetWindowAttributes(dpy, kids[i], &a)) continue;
    Window c = clientOf(kids[i]);
    if (c) {
      out.push_back(c);
    } else if (a.override_redirect) {
      out.push_back(kids[i]);
    }
  }
  if (kids) XFree(kids);
  return out;
}

// Fills rc with left, top, right and bottom in root coordinates, widened by _NET_FRAME_EXTENTS,
// whose entries run left, right, top, bottom. For example, a client at 100,50 of size 400x300 with
// extents 2,2,24,2 gives 98,26,502,352. Returns false only when the window's attributes cannot be
// read.
bool outerRect(Window w, int rc[4], bool& viewable) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, w, &a)) return false;
  viewable = a.map_state == IsViewable;
  int x = 0, y = 0;
  Window child = None;
  // Translating the window's own origin gives its place on the root however deeply the frame nests
  // it.
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  std::vector<unsigned long> ext = longs(w, "_NET_FRAME_EXTENTS");
  // A missing or short extents property adds no frame at all.
  if (ext.size() != 4) ext = {0, 0, 0, 0};
  rc[0] = x - static_cast<int>(ext[0]);
  rc[1] = y - static_cast<int>(ext[2]);
  rc[2] = x + a.width + static_cast<int>(ext[1]);
  rc[3] = y + a.height + static_cast<int>(ext[3]);
  return true;
}

// Builds the record the walk expects for one window, or returns null when the window cannot be
// read (for instance once destroyed); callers drop null records.
json describe(Window w) {
  int rc[4] = {0, 0, 0, 0};
  bool viewable = false;
  if (!outerRect(w, rc, viewable)) return nullptr;
  std::vector<unsigned long> pid = longs(w, "_NET_WM_PID");
  // The client's workspace (0xFFFFFFFF: all of them), -1 when it names none.
  std::vector<unsigned long> desk = longs(w, "_NET_WM_DESKTOP");
  // desk[0] is masked to 32 bits before it is widened; pid 0 means the client set no _NET_WM_PID.
  return {{"hwnd", std::to_string(w)},
          {"desktop", desk.empty() ? -1 : static_cast<long long>(desk[0] & 0xFFFFFFFFul)},
          {"title", title(w)},
          {"class", klass(w)},
          {"rect", {rc[0], rc[1], rc[2], rc[3]}},
          {"visible", viewable},
          {"iconic", hasState(w, "_NET_WM_STATE_HIDDEN")},
          {"topmost", hasState(w, "_NET_WM_STATE_ABOVE")},
          {"pid", pid.empty() ? 0 : pid[0]}};
}

// Accepts an id as a decimal string or as a JSON number; anything stoul cannot parse throws, and
// main turns that into an error answer.
Window idOf(const json& v) { return static_cast<Window>(std::stoul(v.is_string() ? v.get<std::string>() : v.dump())); }

// Sends an EWMH request as a 32-bit client message to the root with both substructure masks, the
// form window managers listen for; unused data slots stay zero.
void clientMessage(Window w, const char* type, long a0, long a1 = 0, long a2 = 0, long a3 = 0) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a0;
  e.xclient.data.l[1] = a1;
  e.xclient.data.l[2] = a2;
  e.xclient.data.l[3] = a3;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// --- the notification daemon's pause switch (dunst's) --------------------------

GDBusConnection* bus() {
  // Connected on first use and kept for the life of the tool; it is null when there is no session
  // bus, and every caller checks for that first.
  static GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return c;
}

// Reads dunst's "paused" property through the standard Properties interface. Any failed call,
// whether there is no daemon or it lacks that interface, answers exists false. Otherwise data is 1
// while banners show and 0 while they are paused.
json bannersGet() {
  if (!bus()) return {{"exists", false}};
  GVariant* r = g_dbus_connection_call_sync(bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", "org.dunstproject.cmd0", "paused"),
                                            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return {{"exists", false}};
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  // A value of any type other than boolean counts as not paused.
  const bool paused = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  g_variant_unref(v);
  g_variant_unref(r);
  return {{"exists", true}, {"type", 4}, {"data", paused ? 0 : 1}};
}

// shown is inverted into dunst's paused flag; a call that fails or gets no reply within 2000 ms is
// reported as the daemon not answering.
json bannersSet(bool shown) {
  if (!bus()) return {{"error", "no session bus"}};
  GVariant* r = g_dbus_connection_call_sync(
      bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties",
      "Set", g_variant_new("(ssv)", "org.dunstproject.cmd0", "paused", g_variant_new_boolean(!shown)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return {{"error", "the notification daemon did not answer"}};
  g_variant_unref(r);
  return {{"ok", true}};
}

// The screen saver's word that the session locks or unlocks, under its own
// name (taken at the first use and held while the tool runs).
json screenSaver(bool active) {
  if (!bus()) return {{"error", "no session bus"}};
  // The name is requested only once, with flags 0; RequestName replies 1 only when this connection
  // became the primary owner. If the name is already held, owned stays false for every later call
  // as well.
  static const bool owned = [] {
    GVariant* r = g_dbus_connection_call_sync(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.ScreenSaver", 0u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return false;
    guint32 got = 0;
    g_variant_get(r, "(u)", &got);
    g_variant_unref(r);
    return got == 1;
  }();
  if (!owned) return {{"error", "the screen saver's name is taken"}};
  // Emitted as a broadcast with no destination, as ActiveChanged(active) on the ScreenSaver path;
  // the flush sends it out before the answer is printed.
  g_dbus_connection_emit_signal(bus(), nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                "ActiveChanged", g_variant_new("(b)", active), nullptr);
  g_dbus_connection_flush_sync(bus(), nullptr, nullptr);
  return {{"ok", true}};
}

// --- probe -----------------------------------------------------------------------

json probe(const json& cmd) {
  const std::string c = cmd.value("cmd", "");
  if (c == "find") {
    json list = json::array();
    // With an hwnd, only that window is described, whether or not it is a top-level client, and
    // the title and class filters are ignored.
    if (cmd.contains("hwnd")) {
      json d = describe(idOf(cmd["hwnd"]));
      if (!d.is_null()) list.push_back(d);
      return {{"windows", list}};
    }
    for (Window w : topLevel()) {
      // When given, the title and class filters must both match exactly; a filter that is not a
      // string throws and becomes an error answer.
      if (cmd.contains("title") && title(w) != cmd["title"].get<std::string>()) continue;
      if (cmd.contains("class") && klass(w) != cmd["class"].get<std::string>()) continue;
      json d = describe(w);
      if (!d.is_null()) list.push_back(d);
    }
    return {{"windows", list}};
  }
  if (c == "zorder") {
    json list = json::array();
    for (Window w : topLevel()) {
      json d = describe(w);
      // Only viewable windows are listed, topmost first, in the order topLevel yields them.
      if (!d.is_null() && d["visible"].get<bool>()) list.push_back(d);
    }
    return {{"windows", list}};
  }
  if (c == "workarea") {
    std::vector<unsigned long> wa = longs(DefaultRootWindow(dpy), "_NET_WORKAREA");
    if (wa.size() < 4) return {{"error", "no work area"}};
    const int s = DefaultScreen(dpy);
    // work turns the first workspace's x, y, width and height into left, top, right and bottom;
    // for example 0,27,1920,1053 gives 0,27,1920,1080. The monitor covers the whole default
    // screen.
    return {{"work", {wa[0], wa[1], wa[0] + wa[2], wa[1] + wa[3]}},
            {"monitor", {0, 0, DisplayWidth(dpy, s), DisplayHeight(dpy, s)}}};
  }
  if (c == "region") {
    Window w = idOf(cmd["hwnd"]);
    int rc[4];
    bool viewable = false;
    if (!outerRect(w, rc, viewable)) return {{"error", "no such window"}};
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
    json inside = json::array();
    for (const auto& p : cmd.value("points", json::array())) {
      // Points arrive in root coordinates and are shifted by the outer rectangle's left and top,
      // which include any frame extents.
      const int x = p[0].get<int>() - rc[0], y = p[1].get<int>() - rc[1];
      bool in = false;
      // A point is inside when it falls within any rectangle, with the right and bottom edges
      // excluded; when there are no rectangles, every point is outside.
      for (int i = 0; i < count && !in; ++i) {
        in = x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width && y < rects[i].y + rects[i].height;
      }
      inside.push_back(in);
    }
    if (rects) XFree(rects);
    return {{"hasRegion", true}, {"inside", inside}};
  }
  if (c == "minimise") {
    XIconifyWindow(dpy, idOf(cmd["hwnd"]), DefaultScreen(dpy));
    return {{"ok", true}};
  }
  if (c == "close") {
    // EWMH close request carrying source indication 2, the value used by pagers and similar tools.
    clientMessage(idOf(cmd["hwnd"]), "_NET_CLOSE_WINDOW", CurrentTime, 2);
    return {{"ok", true}};
  }
  if (c == "compositor") {
    // A compositing manager owns the _NET_WM_CM_S<n> selection for screen n, so any owner at all
    // counts as running.
    const std::string sel = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    return {{"running", XGetSelectionOwner(dpy, atom(sel.c_str())) != None}};
  }
  if (c == "shortcut") {
    // The key ("space", a letter) with Ctrl+Alt, or with the modifiers
    // "mods" names ("ctrl", "alt", "shift", "super").
    const std::string key = cmd.value("key", "");
    // Only "space" and single lowercase letters map to a key; the keysyms for a to z are
    // consecutive, so "c" gives XK_a + 2.
    KeySym sym = key == "space" ? XK_space : NoSymbol;
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') sym = XK_a + (key[0] - 'a');
    if (sym == NoSymbol) return {{"error", "unknown key"}};
    std::vector<KeyCode> keys;
    // mods defaults to ctrl and alt; an empty array sends the bare key, and one unknown name fails
    // the whole command before any key is pressed.
    for (const auto& m : cmd.value("mods", json::array({"ctrl", "alt"}))) {
      const std::string n = m.is_string() ? m.get<std::string>() : "";
      const KeySym ms = n == "ctrl" ? XK_Control_L : n == "alt" ? XK_Alt_L : n == "shift" ? XK_Shift_L
                        : n == "super" ? XK_Super_L : NoSymbol;
      if (ms == NoSymbol) return {{"error", "unknown modifier"}};
      keys.push_back(XKeysymToKeycode(dpy, ms));
    }
    keys.push_back(XKeysymToKeycode(dpy, sym));
    // Every key goes down in order, modifiers first, and they come up in reverse order; XSync
    // pushes the fake events out before the answer is sent.
    for (KeyCode k : keys) XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    XSync(dpy, False);
    return {{"ok", true}};
  }
  if (c == "desktop") {
    // The workspace shown; with "set", a switch asked of the manager as a pager does.
    const Window root = DefaultRootWindow(dpy);
    if (cmd.contains("set")) {
      // set passes the wanted index with a timestamp; the property is read back straight after, so
      // the answer reflects whatever the manager has done by then.
      clientMessage(root, "_NET_CURRENT_DESKTOP", cmd["set"].get<long>(), CurrentTime);
      XSync(dpy, False);
    }
    std::vector<unsigned long> cur = longs(root, "_NET_CURRENT_DESKTOP");
    std::vector<unsigned long> count = longs(root, "_NET_NUMBER_OF_DESKTOPS");
    // -1 and 0 stand for a manager that sets neither property.
    return {{"current", cur.empty() ? -1 : static_cast<long long>(cur[0])},
            {"count", count.empty() ? 0 : static_cast<long long>(count[0])}};
  }
  if (c == "nudge") {
    // A small move of the pointer: input, as far as the idle time goes.
    XTestFakeRelativeMotionEvent(dpy, 1, 0, CurrentTime);
    // Moving one pixel right and then back leaves the pointer where it started.
    XTestFakeRelativeMotionEvent(dpy, -1, 0, CurrentTime);
    XSync(dpy, False);
    return {{"ok", true}};
  }
  // A missing "locked" field announces an unlock.
  if (c == "lock") return screenSaver(cmd.value("locked", false));
  if (c == "regget") return bannersGet();
  // data 0 pauses banners, while any other value or no value shows them; regdel always sets them
  // back to shown.
  if (c == "regset") return bannersSet(cmd.value("data", 1u) != 0);
  if (c == "regdel") return bannersSet(true);
  return {{"error", "unknown command"}};
}

// --- windows of another program ----------------------------------------------

std::map<std::string, Window> windows;

// Windows opened here are kept in a map by title, so opening the same title twice keeps only the
// newer id. minimise and restore can also name any window by hwnd instead of by title.
json windowsCmd(const json& cmd) {
  const std::string c = cmd.value("cmd", "");
  const std::string t = cmd.value("title", "");
  // Geometry defaults to 400x300 at 100,100 for any field that is missing.
  const int x = cmd.value("x", 100), y = cmd.value("y", 100), w = cmd.value("w", 400), h = cmd.value("h", 300);
  if (c == "open") {
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, w, h, 0, 0, 0xE0E0E0);
    XChangeProperty(dpy, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    XStoreName(dpy, win, t.c_str());
    XClassHint ch{};
    // The class pair set on every soak window, which the probe's find can filter on.
    std::string name = "dpsoakwindow", cls = "DpSoakWindow";
    ch.res_name = name.data();
    ch.res_class = cls.data();
    XSetClassHint(dpy, win, &ch);
    // Xlib expects format-32 property data as an array of long, so the pid is copied into a long.
    long pid = getpid();
    XChangeProperty(dpy, win, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // USPosition and USSize mark the place and size as the user's choice, which window managers
    // are meant to honour.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = w;
    hints.height = h;
    XSetWMNormalHints(dpy, win, &hints);
    XMapWindow(dpy, win);
    XSync(dpy, False);
    // The sync runs before the answer, so the window already exists on the server when its id is
    // returned.
    windows[t] = win;
    return {{"hwnd", std::to_string(win)}};
  }
  if (c == "hang") {
    // Answered first; then this program stops serving its windows for a while.
    json ok = {{"ok", true}};
    // The answer is printed here, with its seq, before the sleep begins; returning null then tells
    // main to print nothing more for this command.
    if (cmd.contains("seq")) ok["seq"] = cmd["seq"];
    std::cout << ok.dump() << std::endl;
    // ms defaults to 1000; no further command line is read until the sleep ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(cmd.value("ms", 1000u)));
    return nullptr;
  }
  if (cmd.contains("hwnd") && (c == "minimise" || c == "restore")) {
    Window win = idOf(cmd["hwnd"]);
    if (c == "minimise") {
      XIconifyWindow(dpy, win, DefaultScreen(dpy));
    } else {
      // Restore by hwnd is an activation request with source 2, the value used by pagers.
      clientMessage(win, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    }
    XSync(dpy, False);
    return {{"ok", true}};
  }
  auto it = windows.find(t);
  if (it == windows.end()) return {{"error", "no such window"}};
  Window win = it->second;
  if (c == "move") {
    XMoveResizeWindow(dpy, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  } else if (c == "minimise") {
    XIconifyWindow(dpy, win, DefaultScreen(dpy));
  } else if (c == "restore") {
    // The window is mapped again before activation is requested.
    XMapWindow(dpy, win);
    clientMessage(win, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  } else if (c == "topmost") {
    // Action 1 adds the above state and 0 removes it; the last slot, 2, marks the request as
    // coming from a pager.
    clientMessage(win, "_NET_WM_STATE", cmd.value("on", true) ? 1 : 0, static_cast<long>(atom("_NET_WM_STATE_ABOVE")),
                  0, 2);
  } else if (c == "close") {
    // Destroyed outright and removed from the map, so a window with the same title can be opened
    // again.
    XDestroyWindow(dpy, win);
    windows.erase(it);
  } else {
    return {{"error", "unknown command"}};
  }
  XSync(dpy, False);
  return {{"ok", true}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Any mode other than these two exits with status 2 before the display is touched; a missing
  // display gives status 1.
  if (mode != "probe" && mode != "windows") {
    std::fprintf(stderr, "usage: x11_walktool probe|windows\n");
    return 2;
  }
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x11_walktool: no display\n");
    return 1;
  }
  // Set before the first command, so requests on vanished windows are ignored rather than ending
  // the tool.
  XSetErrorHandler(ignoreErrors);
  std::string line;
  while (std::getline(std::cin, line)) {
    // Parsed without exceptions: a malformed line gives a discarded value, which is not an object
    // and is skipped without any answer.
    json cmd = json::parse(line, nullptr, false);
    if (!cmd.is_object()) continue;
    if (cmd.value("cmd", "") == "quit") break;
    json a;
    try {
      a = mode == "probe" ? probe(cmd) : windowsCmd(cmd);
    } catch (const std::exception& e) {
      a = {{"error", e.what()}};
    }
    // Flushes every request the command made, including one that threw partway through, before the
    // answer is written.
    XSync(dpy, False);
    if (a.is_null()) continue;
    // seq is copied back unchanged so the caller can pair each answer with its command.
    if (cmd.contains("seq")) a["seq"] = cmd["seq"];
    // Invalid UTF-8, for example in a window title, is replaced rather than throwing inside dump;
    // each answer is a single line, flushed by endl.
    std::cout << a.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
  }
  XCloseDisplay(dpy);
  return 0;
}
