// The dimming on a screen that changes size while the program runs: a
// display of its own (Xephyr inside with-x.sh's Xvfb, resized through RandR
// as `xrandr -s` does), with openbox, both started and ended here by their
// process ids.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>

#include <X11/extensions/Xrandr.h>
#include <fcntl.h>

#include <cstdlib>
#include <fstream>

#include "app/card_window.h"
#include "dim_world.h"

namespace {

using namespace dimworld;

// RandR 1.1's size change, the way `xrandr -s WxH` asks for it.
bool resizeScreen(::Display* d, int w, int h) {
  const Window root = DefaultRootWindow(d);
  XRRScreenConfiguration* conf = XRRGetScreenInfo(d, root);
  if (!conf) return false;
  int n = 0;
  XRRScreenSize* sizes = XRRConfigSizes(conf, &n);
  int pick = -1;
  for (int i = 0; i < n; ++i)
    if (sizes[i].width == w && sizes[i].height == h) pick = i;
  Rotation rot = 0;
  XRRConfigCurrentConfiguration(conf, &rot);
  const bool ok = pick >= 0 && XRRSetScreenConfig(d, conf, root, pick, rot, CurrentTime) == 0;
  XRRFreeScreenConfigInfo(conf);
  XSync(d, False);
  return ok;
}

rect windowGeometry(::Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return {};
  return rect{a.x, a.y, a.x + a.width, a.y + a.height};
}

TEST(Screen, TheOverlayCoversTheScreenAtOnceAsItGrowsAndShrinks) {
  Eyes& e = *world->eyes;
  ::Display* d = e.d();
  // A connection opened before the change (as the shared one is) must learn
  // the new size all the same.
  dp::x11::Connection earlier;
  ASSERT_TRUE(earlier);
  EXPECT_EQ(dp::monitorRects(), (std::vector<rect>{{0, 0, 832, 624}}));
  Process term({"xterm", "-geometry", "30x8+40+40", "-title", keepName(1)});
  const Window k = e.waitClient(keepName(1));
  ASSERT_TRUE(k);
  keep({k});
  ASSERT_TRUE(eventually([] { return dp::smokeOn.load() && overlayMapped(); }));
  const Window s = static_cast<Window>(dp::smokeWindow());
  EXPECT_EQ(windowGeometry(d, s), (rect{0, 0, 832, 624}));
  dp::xdim::setTracking(dp::xdim::Tracking::eventsOnly);  // at once: not at a later tick

  ASSERT_TRUE(resizeScreen(d, 1152, 864)) << "Xephyr would not take 1152x864";
  EXPECT_TRUE(eventually([&] { return windowGeometry(d, s) == rect{0, 0, 1152, 864}; }, 3s))
      << "the overlay stayed at the old size";
  EXPECT_TRUE(eventually([&] { return e.dimmedAt(1100, 800); }, 3s)) << "the new area is not dimmed";
  EXPECT_EQ(dp::x11::screenRect(earlier.get()), (rect{0, 0, 1152, 864}));
  // The card's side sees the new monitor too (the shared connection was
  // opened before the change), and its work area with it.
  EXPECT_EQ(dp::monitorRects(), (std::vector<rect>{{0, 0, 1152, 864}}));
  // The work area is the window manager's to publish, as soon as it has
  // seen the change itself: asked again each time, it follows.
  rect wa;
  EXPECT_TRUE(eventually([&] {
    return dp::workAreaNearRect(rect{1000, 700, 1100, 800}, wa) && wa.Right == 1152 && wa.Bottom == 864;
  }, 3s)) << "work area " << wa.Left << "," << wa.Top << "," << wa.Right << "," << wa.Bottom;

  ASSERT_TRUE(resizeScreen(d, 832, 624));
  EXPECT_TRUE(eventually([&] { return windowGeometry(d, s) == rect{0, 0, 832, 624}; }, 3s));
  EXPECT_EQ(dp::x11::screenRect(earlier.get()), (rect{0, 0, 832, 624}));
  dp::xdim::setTracking(dp::xdim::Tracking::both);
  lift();
}

// A server of our own, ended by its process id.
struct Server {
  pid_t xephyr = -1, wm = -1;
  std::string hostDisplay;
  bool start() {
    const char* host = std::getenv("DISPLAY");
    if (!host) return false;
    hostDisplay = host;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    xephyr = ::fork();
    if (xephyr == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xephyr", "Xephyr", "-displayfd", fd.c_str(), "-screen", "832x624", "-resizeable", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string num;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    ::close(fds[0]);
    if (num.empty()) return false;
    ::setenv("DISPLAY", (":" + num).c_str(), 1);
    wm = ::fork();
    if (wm == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    dp::x11::Connection c2;
    return c2 && eventually([&] { return dp::x11::windowManagerRuns(c2.get()); }, 20s);
  }
  ~Server() { stop(); }
  void stop() {
    for (pid_t* p : {&wm, &xephyr}) {
      if (*p <= 0) continue;
      ::kill(*p, SIGTERM);
      ::waitpid(*p, nullptr, 0);
      *p = -1;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  Server server;
  if (!server.start()) {
    std::fprintf(stderr, "x11_screen_test: Xephyr with openbox did not start\n");
    return 1;
  }
  const int rc = dimworld::runAll(argc, argv, 500, 300);
  // The program's shared connection closes at static destruction: after the
  // server is gone that would be an I/O error, so the process ends here.
  server.stop();
  std::fflush(nullptr);
  std::_Exit(rc);
}
