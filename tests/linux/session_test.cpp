// The real Linux program (DP_PROGRAM) on the sessions people have: an X11
// session, and a Wayland session's variables with the X display the test
// gives (as XWayland would). What must hold on both: Xlib's threads switched
// on before the first Xlib call, the session written to the log, and the
// card on every workspace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "x11_probe.h"

namespace {

using dptest::x11::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string env(const char* name) {
  const char* p = std::getenv(name);
  return p ? p : "";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A launch of the program with its own XDG folders (a fresh log each time).
class Launch {
 public:
  explicit Launch(const std::vector<std::pair<std::string, std::string>>& vars) {
    home_ = fs::temp_directory_path() / ("dp-session-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    fs::remove_all(home_);
    for (const char* sub : {"cache", "config", "state", "data"}) fs::create_directories(home_ / sub);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
      for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
      int fd = ::open((home_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) ::dup2(fd, 2);
      const std::string p = env("DP_PROGRAM");
      ::execl(p.c_str(), p.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Launch() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(home_);
  }
  pid_t pid() const { return pid_; }
  // Ends it as a polite kill does (the card closes, the log is written).
  int stop() {
    ::kill(pid_, SIGTERM);
    int st = 0;
    if (!eventually([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, 15s)) return -1;
    done_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::string err() const { return slurp(home_ / "stderr"); }
  // The diagnostic log, wherever under its XDG folders the program keeps it.
  std::string log() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home_, ec); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename() == "duskpane.log") return slurp(it->path());
    return "";
  }
  fs::path file(const char* name) const { return home_ / name; }

 private:
  static inline int n_ = 0;
  pid_t pid_ = -1;
  bool done_ = false;
  fs::path home_;
};

Window waitCard(const dptest::x11::Display& x) {
  Window w = None;
  eventually([&] { return (w = x.findByName("DuskPane")) != None; }, 30s);
  return w;
}

TEST(Session, XlibThreadsAreSwitchedOnBeforeTheFirstXlibCall) {
  const std::string shim = env("DP_XORDER_SHIM");
  ASSERT_FALSE(shim.empty());
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  const fs::path order = fs::temp_directory_path() / ("dp-xorder-" + std::to_string(::getpid()));
  fs::remove(order);
  Launch card({{"LD_PRELOAD", shim}, {"DP_XORDER_FILE", order.string()}});
  ASSERT_NE(waitCard(x), None) << card.err();
  EXPECT_EQ(card.stop(), 0) << card.err();
  // The program's own line: its first Xlib call came after XInitThreads.
  const std::string lines = slurp(order);
  fs::remove(order);
  const std::string mine = std::to_string(card.pid()) + " ";
  const auto at = lines.find(mine);
  ASSERT_NE(at, std::string::npos) << lines;
  const std::string line = lines.substr(at, lines.find('\n', at) - at);
  EXPECT_NE(line.find("inited=1"), std::string::npos) << line;
  EXPECT_NE(card.log().find("session: x11"), std::string::npos) << card.log();
}

// A Wayland session sets both variables; the X11 parts go through the
// display the test gives, as they would through XWayland.
TEST(Session, UnderAWaylandSessionTheCardComesUpOnEveryWorkspaceAndTheLogSaysSo) {
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  for (const char* type : {"wayland", "x11"}) {
    SCOPED_TRACE(type);
    std::vector<std::pair<std::string, std::string>> vars = {{"XDG_SESSION_TYPE", type}};
    if (std::string(type) == "wayland") vars.push_back({"WAYLAND_DISPLAY", "wayland-0"});
    Launch card(vars);
    const Window w = waitCard(x);
    ASSERT_NE(w, None) << card.err();
    // Sticky: _NET_WM_DESKTOP all ones, so a workspace switch keeps it.
    EXPECT_TRUE(eventually([&] {
      const auto d = x.longs(w, "_NET_WM_DESKTOP");
      return !d.empty() && (d[0] & 0xFFFFFFFFul) == 0xFFFFFFFFul;
    })) << "the card is not on every workspace";
    EXPECT_EQ(card.stop(), 0) << card.err();
    EXPECT_NE(card.log().find(std::string("session: ") + type), std::string::npos) << card.log();
  }
}

// Large text the common way (Xft.dpi 192, no GDK_SCALE): WebKit draws the
// text twice as large, so the card's window is twice its logical size and
// nothing is cut; at 96 it is the card's own size.
TEST(Session, ACardUnderLargeTextGrowsWithIt) {
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  ::Display* d = x.get();
  for (const auto& [dpi, w, h] : {std::tuple{192, 600, 660}, std::tuple{96, 300, 330}}) {
    SCOPED_TRACE(dpi);
    const std::string res = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(res.data()), static_cast<int>(res.size()));
    XSync(d, False);
    Launch card({});
    const Window win = waitCard(x);
    ASSERT_NE(win, None) << card.err();
    int wx = 0, wy = 0, ww = 0, wh = 0;
    EXPECT_TRUE(eventually([&] { return x.rootRect(win, wx, wy, ww, wh) && ww == w && wh == h; }, 15s))
        << ww << "x" << wh;
    EXPECT_EQ(card.stop(), 0) << card.err();
  }
  XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
  XSync(d, False);
}

}  // namespace
