#include "x11/xdisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "x11/shared_connection.h"

namespace dp::x11 {

namespace {

// Our connections, so the shared error handler can tell them from the toolkit's.
std::mutex connsMu;
std::vector<::Display*>& ourConnections() {
  static std::vector<::Display*> v;
  return v;
}
thread_local ErrorTrap* currentTrap = nullptr;
XErrorHandler previousHandler = nullptr;
std::once_flag handlerOnce;

bool isOurs(::Display* d) {
  std::lock_guard<std::mutex> lk(connsMu);
  const auto& v = ourConnections();
  return std::find(v.begin(), v.end(), d) != v.end();
}

constexpr long kMaxPropertyLongs = 1 << 20;  // 4 MiB of 32-bit items: more is no property of a sane client

}  // namespace

int onXError(::Display* d, XErrorEvent* e) {
  for (ErrorTrap* t = currentTrap; t; t = t->outer_) {
    // Only the trap's own requests count: an error of an earlier one that
    // arrives while it is set belongs to whoever made that request.
    if (t->d_ == d && e->serial >= t->first_) {
      ++t->errors_;
      return 0;
    }
  }
  if (isOurs(d)) {
    char msg[160] = {0};
    XGetErrorText(d, e->error_code, msg, sizeof msg - 1);
    logf("x11: request %d failed: %s", static_cast<int>(e->request_code), msg);
    return 0;
  }
  return previousHandler ? previousHandler(d, e) : 0;
}

Connection::Connection() {
  std::call_once(handlerOnce, [] { previousHandler = XSetErrorHandler(onXError); });
  d_ = XOpenDisplay(nullptr);
  if (!d_) return;
  std::lock_guard<std::mutex> lk(connsMu);
  ourConnections().push_back(d_);
}

Connection::~Connection() {
  if (!d_) return;
  XCloseDisplay(d_);
  std::lock_guard<std::mutex> lk(connsMu);
  auto& v = ourConnections();
  v.erase(std::remove(v.begin(), v.end(), d_), v.end());
}

Window Connection::root() const { return d_ ? DefaultRootWindow(d_) : None; }

Atom Connection::atom(const char* name) const { return d_ ? XInternAtom(d_, name, False) : None; }

// Errors are told apart by the serial of the request that failed, so setting
// a trap costs nothing; and the server answers in order, so once the reply to
// the last request has come every error before it has come too. Only a batch
// that ends in requests without a reply needs a round trip of its own.
ErrorTrap::ErrorTrap(::Display* d) : d_(d), outer_(currentTrap) {
  if (d_) first_ = NextRequest(d_);
  currentTrap = this;
}

ErrorTrap::~ErrorTrap() {
  settle();
  currentTrap = outer_;
}

void ErrorTrap::settle() {
  if (d_ && LastKnownRequestProcessed(d_) + 1 < NextRequest(d_)) XSync(d_, False);
}

bool ErrorTrap::failed() {
  settle();
  return errors_ != 0;
}

std::vector<unsigned long> longsUntrapped(::Display* d, Window w, Atom prop, Atom type, long maxItems) {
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

std::vector<unsigned long> longs(::Display* d, Window w, Atom prop, Atom type) {
  if (!d || !w || prop == None) return {};
  ErrorTrap trap(d);
  return longsUntrapped(d, w, prop, type, kMaxPropertyLongs);
}

std::string textUntrapped(::Display* d, Window w, Atom prop, Atom utf8) {
  std::string out;
  if (!d || !w || prop == None) return out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 4096, False, AnyPropertyType, &actual, &format, &n, &after, &data) == Success &&
      data) {
    if (format == 8) {
      const char* p = reinterpret_cast<const char*>(data);
      if (actual == utf8) {
        out.assign(p, n);
      } else {
        // STRING is Latin-1: each byte is its own code point.
        for (unsigned long i = 0; i < n; ++i) {
          const auto c = static_cast<unsigned char>(p[i]);
          if (c < 0x80) {
            out += static_cast<char>(c);
          } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
          }
        }
      }
    }
    XFree(data);
  }
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::string text(::Display* d, Window w, Atom prop) {
  if (!d || !w || prop == None) return {};
  ErrorTrap trap(d);
  return textUntrapped(d, w, prop, XInternAtom(d, "UTF8_STRING", False));
}

std::string windowName(::Display* d, Window w) {
  std::string name = text(d, w, XInternAtom(d, "_NET_WM_NAME", False));
  if (name.empty()) name = text(d, w, XA_WM_NAME);
  return name;
}

std::vector<Window> clientList(::Display* d, bool stacking) {
  std::vector<Window> out;
  if (!d) return out;
  const Window root = DefaultRootWindow(d);
  std::vector<unsigned long> v;
  if (stacking) v = longs(d, root, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW);
  if (v.empty()) v = longs(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
  out.assign(v.begin(), v.end());
  return out;
}

bool clientRect(::Display* d, Window w, rect& out) {
  if (!d || !w) return false;
  ErrorTrap trap(d);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return false;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
  if (trap.failed()) return false;
  out = rect{x, y, x + a.width, y + a.height};
  return true;
}

bool frameRect(::Display* d, Window w, rect& out) {
  rect r;
  if (!clientRect(d, w, r)) return false;
  const std::vector<unsigned long> ext = longs(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL);
  if (ext.size() == 4) {
    // left, right, top, bottom; a client that claims a frame wider than any
    // screen is not believed.
    auto part = [](unsigned long v) { return static_cast<std::int32_t>(std::min<unsigned long>(v, 4096)); };
    r.Left -= part(ext[0]);
    r.Right += part(ext[1]);
    r.Top -= part(ext[2]);
    r.Bottom += part(ext[3]);
  }
  out = r;
  return true;
}

std::uint32_t windowPid(::Display* d, Window w) {
  const std::vector<unsigned long> v = longs(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL);
  return v.empty() ? 0 : static_cast<std::uint32_t>(v[0]);
}

bool mapped(::Display* d, Window w) {
  if (!d || !w) return false;
  ErrorTrap trap(d);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || trap.failed()) return false;
  return a.map_state != IsUnmapped;
}

rect screenRect(::Display* d) {
  if (!d) return {};
  // Asked of the server: Xlib's own figure stays what it was at opening
  // unless someone feeds it RandR's events, and the screen may have grown or
  // shrunk since.
  ErrorTrap trap(d);
  Window rootRet = None;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(d, DefaultRootWindow(d), &rootRet, &x, &y, &w, &h, &border, &depth) && w && h)
    return rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  const int s = DefaultScreen(d);
  return rect{0, 0, DisplayWidth(d, s), DisplayHeight(d, s)};
}

namespace {

// Searches the tree under `w` (the window manager may have reparented the
// client into a frame) for a window of ours with that name.
Window searchTree(::Display* d, Window w, const std::string& title, std::uint32_t pid, int depth) {
  if (depth > 3) return None;
  Window rootRet = None, parent = None;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &rootRet, &parent, &kids, &n)) return None;
  Window found = None;
  // Topmost first.
  for (unsigned i = n; i-- > 0 && !found;) {
    const Window k = kids[i];
    if (windowPid(d, k) == pid && windowName(d, k) == title) {
      found = k;
    } else {
      found = searchTree(d, k, title, pid, depth + 1);
    }
  }
  if (kids) XFree(kids);
  return found;
}

}  // namespace

Window findOwnWindow(::Display* d, const std::string& title) {
  if (!d) return None;
  const auto pid = static_cast<std::uint32_t>(getpid());
  for (Window w : clientList(d, false)) {
    if (windowPid(d, w) == pid && windowName(d, w) == title) return w;
  }
  // No window manager that lists clients: look through the tree itself.
  ErrorTrap trap(d);
  return searchTree(d, DefaultRootWindow(d), title, pid, 0);
}

SharedConnection& sharedConnection() {
  static SharedConnection c;
  return c;
}

}  // namespace dp::x11
