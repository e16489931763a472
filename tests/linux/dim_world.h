/*
 * Shared fixture for the X11 dimming tests. Process forks and execs a child program and ends it
 * with SIGTERM and a wait. Eyes is the tests' own X connection and reads client lists, frames,
 * pixels, shapes, stacking and properties. World is a gtest global environment: it installs Hooks
 * as the dimming code's callbacks, waits for a window manager, maps one card window with its EWMH
 * properties and only then starts the native loop, which TearDown stops. The free helpers post
 * target messages to that loop, and runAll must register World before any test runs.
 */
#pragma once
// What the X11 dimming tests share: processes ended by
// their ids, the tests' own eyes on the server, the App's side of the hooks,
// and one card plus one controller for the whole test program. Include after
// <gtest/gtest.h> (Xlib's macros).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "dimming/ctrl_x11.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "manager_wait.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"

namespace dimworld {

using namespace std::chrono_literals;
using dp::rect;
using dptest::eventually;

class Process {
 public:
  explicit Process(const std::vector<std::string>& argv) {
    // A failed fork leaves pid_ at -1, so stop() and running() treat it as never started.
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    // Cleared after the reap so a later stop() or the destructor never signals a pid the system
    // may have reused.
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

struct Eyes {
  dp::x11::Connection c;
  ::Display* d() const { return c.get(); }
  Atom atom(const char* n) const { return XInternAtom(d(), n, False); }

  Window clientNamed(const std::string& name) {
    for (Window w : dp::x11::clientList(d(), false))
      if (dp::x11::windowName(d(), w) == name) return w;
    return 0;
  }
  // Done once the client is listed, mapped and reparented (its top level differs from itself, so
  // the manager has framed it); after 30s it returns whatever the last lookup found.
  Window waitClient(const std::string& name) {
    Window w = 0;
    eventually([&] {
      w = clientNamed(name);
      return w && dp::x11::mapped(d(), w) && dp::x11::topLevelOf(d(), w) != w;
    }, 30s);
    return w;
  }
  rect frame(Window w) {
    rect r{};
    dp::x11::frameRect(d(), w, r);
    return r;
  }
  unsigned long pixel(int x, int y) {
    XImage* img = XGetImage(d(), DefaultRootWindow(d()), x, y, 1, 1, AllPlanes, ZPixmap);
    // The failure value is above 0xFFFFFF, so it can never equal a masked pixel.
    if (!img) return 0xDEADBEEF;
    // Keeps only the low 24 bits; channel() then splits them, e.g. 0x336699 with shift 16 gives
    // 0x33.
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  bool above(Window w) { return dp::x11::hasNetState(d(), w, atom("_NET_WM_STATE_ABOVE")); }
  std::vector<XRectangle> shape(Window w, int kind) {
    int n = 0, order = 0;
    XRectangle* r = XShapeGetRectangles(d(), w, kind, &n, &order);
    // A null list yields an empty vector whatever n holds.
    std::vector<XRectangle> out(r, r + (r ? n : 0));
    if (r) XFree(r);
    return out;
  }
  // Stacking index among the root's children (higher is nearer the top).
  int stackIndex(Window top) {
    Window rootRet = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    int at = -1;
    // XQueryTree lists the children bottom to top, so the index rises toward the top; -1 if the
    // window is not a child of the root.
    if (XQueryTree(d(), DefaultRootWindow(d()), &rootRet, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; ++i)
        if (kids[i] == top) at = static_cast<int>(i);
      XFree(kids);
    }
    return at;
  }
  // Whether the point is dimmed: in the overlay's input shape (or, without
  // a compositor, its catcher's).
  bool dimmedAt(int x, int y) {
    const Window s = static_cast<Window>(dp::smokeWindow());
    const bool argb = dp::xdim::overlayArgb();
    const Window w = argb ? s : dp::xdim::catcherWindow();
    if (!w) return false;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d(), w, &a)) return false;
    int n = 0, order = 0;
    // With an ARGB overlay the smoke window's bounding shape is what is drawn; otherwise the
    // catcher's input shape marks what is dimmed.
    XRectangle* r = XShapeGetRectangles(d(), w, argb ? ShapeBounding : ShapeInput, &n, &order);
    bool in = false;
    // Shape rectangles are relative to the window, hence the offset by its position; edges are
    // half-open.
    for (int i = 0; r && i < n; ++i)
      if (x - a.x >= r[i].x && x - a.x < r[i].x + r[i].width && y - a.y >= r[i].y && y - a.y < r[i].y + r[i].height)
        in = true;
    if (r) XFree(r);
    return in;
  }
  long cardinal(Window w, const char* prop) {
    const auto v = dp::x11::longs(d(), w, atom(prop), XA_CARDINAL);
    // Masked to 32 bits so the all-workspaces value 0xFFFFFFFF reads as 4294967295 rather than -1,
    // which marks a missing property.
    return v.empty() ? -1 : static_cast<long>(v[0] & 0xFFFFFFFFul);
  }
  // As a pager asks the window manager.
  void message(Window w, const char* type, long l0, long l1 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = 2;
    // Sent to the root with both masks so the window manager gets the request; the sync has it on
    // the server before returning.
    XSendEvent(d(), DefaultRootWindow(d()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d(), False);
  }
};

inline bool covers(const std::vector<XRectangle>& rs, int x, int y) {
  for (const XRectangle& r : rs)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

inline int channel(unsigned long p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

struct Hooks {
  // banner stays -1 until setBannersMuted is called, then holds 1 for muted and 0 for not.
  std::atomic<int> emits{0}, flushes{0}, banner{-1};
  std::atomic<bool> mute{false};
};
// inline gives one instance shared by every file of the test program.
inline Hooks hooks;

// One card (on every workspace, kept above, as the shell makes it) and one
// controller for the whole program, as in the App.
struct World : ::testing::Environment {
  Eyes* eyes = nullptr;
  Window card = 0;
  int cardX = 900, cardY = 520;
  void SetUp() override {
    eyes = new Eyes();
    ASSERT_TRUE(eyes->c);
    auto& h = dp::dimmingHooks();
    h.emitNow = [] { hooks.emits++; };
    // The hooks go in before the loop starts, so its first callbacks are counted.
    h.setBannersMuted = [](bool m) { hooks.banner = m ? 1 : 0; };
    h.muteToastsNow = [] { return hooks.mute.load(); };
    h.flushPrefs = [] { hooks.flushes++; };
    ::Display* d = eyes->d();
    ASSERT_TRUE(dptest::waitForManager(d));
    card = XCreateSimpleWindow(d, DefaultRootWindow(d), cardX, cardY, 300, 200, 0, 0, 0x336699);
    const char* title = "DuskPane";
    XChangeProperty(d, card, eyes->atom("_NET_WM_NAME"), eyes->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), 8);
    long pid = getpid();
    XChangeProperty(d, card, eyes->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom states[] = {eyes->atom("_NET_WM_STATE_ABOVE"), eyes->atom("_NET_WM_STATE_STICKY")};
    XChangeProperty(d, card, eyes->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
    // 0xFFFFFFFF as the desktop puts the card on every workspace.
    long all = 0xFFFFFFFF;
    XChangeProperty(d, card, eyes->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
    XSizeHints sh{};
    sh.flags = USPosition | PPosition;
    sh.x = cardX;
    sh.y = cardY;
    XSetWMNormalHints(d, card, &sh);
    XMapWindow(d, card);
    XSync(d, False);
    // The native loop starts only once the manager has framed the card.
    eyes->waitClient("DuskPane");
    dp::startNativeLoop();
  }
  void TearDown() override {
    dp::stopNativeLoop();
    delete eyes;
  }
};
// Set by runAll; null until then.
inline World* world = nullptr;

inline void post(unsigned msg, std::uintptr_t arg = 0) { dp::postNativeArg(msg, arg); }

// Posts in this order: reset the list, one add per window, then show the overlay.
inline void keep(const std::vector<Window>& ws) {
  post(dp::msgResetTargetList);
  for (Window w : ws) post(dp::msgAddTarget, w);
  post(dp::msgShowSmoke);
}

inline void settle() {
  std::atomic<bool> done{false};
  // The ping carries the address of the local flag, which the queue's thread sets on reaching it.
  ASSERT_TRUE(dp::xdim::enqueue(dp::xdim::kMsgPing, reinterpret_cast<std::uintptr_t>(&done)));
  ASSERT_TRUE(eventually([&] { return done.load(); }));
}

inline void lift() {
  post(dp::msgClearTargets);
  settle();
  // The clear is asynchronous, so this waits for the overlay flag and the target list to empty.
  ASSERT_TRUE(eventually([] { return !dp::smokeOn.load() && !dp::hasTargets(); }));
}

inline bool overlayMapped() {
  const Window s = static_cast<Window>(dp::smokeWindow());
  return s && dp::x11::mapped(world->eyes->d(), s);
}

// What must hold whenever dimming is off: no overlay showing, nothing we
// raised left in the raised map.
inline void expectOff() {
  EXPECT_FALSE(dp::smokeOn.load());
  EXPECT_TRUE(eventually([] { return !overlayMapped(); }, 2s));
  // The lock guards the raised map, which the loop thread also touches.
  std::lock_guard<std::mutex> lk(dp::raisedMu);
  EXPECT_TRUE(dp::raisedWasTopmost.empty());
}

// The pid in the name keeps windows from test programs sharing one display apart.
inline std::string keepName(int i) { return "dp-desk-" + std::to_string(getpid()) + "-" + std::to_string(i); }

// The card position can differ per program; gtest owns the environment once it is added.
inline int runAll(int argc, char** argv, int cardX = 900, int cardY = 520) {
  ::testing::InitGoogleTest(&argc, argv);
  world = new World();
  world->cardX = cardX;
  world->cardY = cardY;
  ::testing::AddGlobalTestEnvironment(world);
  return RUN_ALL_TESTS();
}

}  // namespace dimworld
