// The X11 overlay's tracking costs, measured on the controller's own
// connection: updateSmokeHole with nothing moved beside the bare geometry
// queries it must make (one XGetGeometry per kept frame and the card), with
// one window moved (the card steps by a pixel, so every call applies a new
// hole), and the event filter for a foreign window and for a kept one.
// For 1, 5 and 20 kept windows (xlogo). Run on a display with a window
// manager (tests/linux/with-x.sh). Figures only.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dimming/ctrl_x11.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "../minibench.h"
#include "x11/dim.h"
#include "x11/xdisplay.h"

using namespace dp;

namespace {

// Runs `f` on the controller thread and waits for it.
void onController(std::function<void()> f) {
  std::atomic<bool> done{false};
  std::function<void()> run = [&] {
    f();
    done = true;
  };
  xdim::enqueue(xdim::kMsgRun, reinterpret_cast<std::uintptr_t>(&run));
  while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// openbox announces itself before it manages anything, and a window mapped
// in between stays unmanaged: map a probe until it is framed.
bool waitForManager(::Display* d) {
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 40, 0, 0, 0);
  bool framed = false;
  for (int i = 0; i < 60 && !framed; ++i) {
    XMapWindow(d, probe);
    XSync(d, False);
    for (int j = 0; j < 25 && !framed; ++j) {
      framed = x11::topLevelOf(d, probe) != probe;
      if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!framed) XUnmapWindow(d, probe);
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return framed;
}

pid_t spawn(const std::vector<std::string>& argv, bool quiet = false) {
  const pid_t p = fork();
  if (p == 0) {
    if (quiet) freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return p;
}

Window waitClient(::Display* d, const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    for (Window w : x11::clientList(d, false))
      if (x11::windowName(d, w) == name && x11::topLevelOf(d, w) != w) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

int main() {
  x11::Connection conn;
  if (!conn) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  ::Display* d = conn.get();
  if (!waitForManager(d)) {
    std::fprintf(stderr, "the window manager does not manage windows\n");
    return 1;
  }
  // The card: an unmanaged window of ours, so it moves at once when asked.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x336699;
  Window card = XCreateWindow(d, DefaultRootWindow(d), 900, 500, 300, 200, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XStoreName(d, card, "DuskPane");
  long pid = getpid();
  XChangeProperty(d, card, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(d, card);
  XSync(d, False);

  std::vector<pid_t> kids;
  std::vector<Window> wins;
  for (int i = 0; i < 20; ++i) {
    const std::string title = "bench-" + std::to_string(getpid()) + "-" + std::to_string(i);
    const std::string geo = "200x150+" + std::to_string(30 * i) + "+" + std::to_string(20 * i);
    kids.push_back(spawn({"xlogo", "-geometry", geo, "-title", title}));
    wins.push_back(waitClient(d, title));
    if (!wins.back()) {
      std::fprintf(stderr, "xlogo %d did not come up\n", i);
      for (pid_t k : kids) kill(k, SIGTERM);
      return 1;
    }
  }

  startNativeLoop();
  auto measure = [&] {
    std::printf("overlay mode: %s\n", x11::compositorRuns(d) ? "argb (compositor)" : "stipple (no compositor)");
    for (int n : {1, 5, 20}) {
      postNative(msgResetTargetList);
      for (int i = 0; i < n; ++i) postNativeArg(msgAddTarget, wins[static_cast<std::size_t>(i)]);
      postNative(msgShowSmoke);
      onController([] {});
      if (!smokeOn.load()) {
        std::fprintf(stderr, "dimming did not come on\n");
        break;
      }
      onController([&] {
        ::Display* cd = xdim::display();
        std::vector<Window> frames;
        for (int i = 0; i < n; ++i) frames.push_back(x11::topLevelOf(cd, wins[static_cast<std::size_t>(i)]));
        frames.push_back(card);
        const std::string tag = "/" + std::to_string(n);
        // Interleaved, twice over: the machine is shared and drifts.
        double bare = 0, still = 0;
        for (int round = 0; round < 2; ++round) {
          bare += minibench::run("bare XGetGeometry per frame + card" + tag, [&] {
            rect r;
            for (Window f : frames) x11::rootChildRect(cd, f, r);
          });
          still += minibench::run("updateSmokeHole nothing moved" + tag, [] { updateSmokeHole(); });
        }
        std::printf("  holes %zu; ratio nothing moved / bare: %.2f\n", smokeGeometry().holes.size(), still / bare);
        int step = 0;
        minibench::run("updateSmokeHole card moved by 1px" + tag, [&] {
          XMoveWindow(d, card, 900 + (++step & 1), 500);
          XSync(d, False);
          updateSmokeHole();
          XSync(cd, False);  // the server has done the shape too
        });
        if (n == 1) {
          XEvent foreign{};
          foreign.xconfigure.type = ConfigureNotify;
          foreign.xconfigure.display = cd;
          foreign.xconfigure.event = DefaultRootWindow(cd);
          foreign.xconfigure.window = 0x7FFFFF;
          XEvent kept = foreign;
          kept.xconfigure.event = kept.xconfigure.window = wins[0];
          minibench::run("event filter: a foreign window's change", [&] { (void)xdim::classify(foreign); });
          minibench::run("event filter: a kept window's change", [&] { (void)xdim::classify(kept); });
        }
      });
      postNative(msgHideSmoke);
      onController([] {});
    }
  };
  measure();
  // The same under a compositing manager, started and ended here by its id.
  const pid_t picom = spawn({"picom", "--backend", "xrender"}, true);
  for (int i = 0; i < 500 && !x11::compositorRuns(d); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (x11::compositorRuns(d)) measure();
  kill(picom, SIGTERM);
  waitpid(picom, nullptr, 0);
  stopNativeLoop();
  for (pid_t k : kids) {
    kill(k, SIGTERM);
    waitpid(k, nullptr, 0);
  }
  return 0;
}
