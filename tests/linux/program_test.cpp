// The real Linux program (DP_PROGRAM) with the real card page, on the private
// display of with-x.sh: one card per user, closing quits, the files in the
// XDG cache folder, and a start without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "private_bus.h"
#include "x11_probe.h"

namespace {

using dptest::x11::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string program() {
  const char* p = std::getenv("DP_PROGRAM");
  return p ? p : "";
}

// A launch of the program; stderr goes to a file of the test's own.
class Launch {
 public:
  explicit Launch(const std::vector<std::pair<std::string, const char*>>& env = {},
                  const std::vector<std::string>& args = {}) {
    errPath_ = fs::temp_directory_path() / ("dp-prog-err-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [k, v] : env) v ? ::setenv(k.c_str(), v, 1) : ::unsetenv(k.c_str());
      int fd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) ::dup2(fd, 2);
      const std::string p = program();
      std::vector<char*> argv{const_cast<char*>(p.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(p.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Launch() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(errPath_);
  }
  // The exit status, or -1 when it has not ended in time.
  int wait(std::chrono::milliseconds limit = 15s) {
    if (done_) return status_;
    int st = 0;
    bool ended = eventually([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    done_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  std::string err() const {
    std::ifstream in(errPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static inline int n_ = 0;
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
  fs::path errPath_;
};

void closeThroughTheWindowManager(const dptest::x11::Display& x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = x.atom("_NET_CLOSE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;
  XSendEvent(x.get(), DefaultRootWindow(x.get()), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XFlush(x.get());
}

int cards(const dptest::x11::Display& x) {
  int n = 0;
  for (Window w : x.clients())
    if (x.text(w, "_NET_WM_NAME") == "DuskPane") ++n;
  return n;
}

// The settings lie in the XDG config folder and the log in the state folder;
// settings an older version left in the cache folder are brought over at the
// first start and taken from there.
TEST(Program, OneCardPerUserClosingQuitsAndTheFilesLieInTheConfigAndStateFolders) {
  ASSERT_FALSE(program().empty());
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_TRUE(cache && *cache && config && *config && state && *state) << "run through with-x.sh";
  const std::string oldPrefs = std::string(cache) + "/duskpane-prefs.json";
  {
    std::ofstream old(oldPrefs);
    old << "{\"workMin\":40}";
  }
  dptest::x11::Display x;
  ASSERT_TRUE(x);

  Launch first;
  Window w = None;
  ASSERT_TRUE(eventually([&] { return (w = x.findByName("DuskPane")) != None; }, 30s)) << first.err();
  // The class the desktop entry names, so docks group the card under it.
  EXPECT_EQ(x.text(w, "WM_CLASS"), std::string("duskpane\0DuskPane\0", 18));
  XIconifyWindow(x.get(), w, DefaultScreen(x.get()));
  XFlush(x.get());
  ASSERT_TRUE(eventually([&] { return x.iconic(w); }));

  // A second launch hands over and ends; the first comes back to the front.
  Launch second;
  EXPECT_EQ(second.wait(), 0) << second.err();
  EXPECT_TRUE(eventually([&] { return !x.iconic(w) && x.active() == w; }));
  EXPECT_EQ(cards(x), 1);

  closeThroughTheWindowManager(x, w);
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(cards(x), 0);

  // Written at shutdown: the preferences and the log, under the XDG folders.
  std::ifstream prefs(std::string(config) + "/duskpane/duskpane-prefs.json");
  ASSERT_TRUE(prefs.good());
  auto j = nlohmann::json::parse(prefs, nullptr, false);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.value("workMin", 0), 40);
  EXPECT_FALSE(std::ifstream(oldPrefs).good());
  std::ifstream log(std::string(state) + "/duskpane/duskpane.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("gtk: WebKitGTK "), std::string::npos);
  EXPECT_NE(text.str().find("moved duskpane-prefs.json from the cache folder"), std::string::npos);
  std::remove((std::string(config) + "/duskpane/duskpane-prefs.json").c_str());
}

bool viewable(const dptest::x11::Display& x, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(x.get(), w, &a) && a.map_state == IsViewable;
}

// Started by the session (--at-login) with "start in the notification area"
// on, and a panel on the session bus: the card shows, then goes to the icon
// once the panel has it; the icon's activation brings it back, and a second
// launch, also as the session would start it, leaves it shown. Started by
// hand, the same setting leaves the card where it is.
TEST(Program, AStartAtLoginGoesToTheIconOnceAPanelHasIt) {
  ASSERT_FALSE(program().empty());
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config && *config) << "run through with-x.sh";
  const fs::path prefsFile = fs::path(config) / "duskpane" / "duskpane-prefs.json";
  fs::create_directories(prefsFile.parent_path());
  {
    std::ofstream f(prefsFile);
    f << R"({"startInTray":true})";
  }
  dp::PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  dp::Watcher panel(bus.address);
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  // The watcher answers on this thread's main context.
  auto spun = [](std::function<bool()> f) {
    return [f] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return f();
    };
  };
  const std::vector<std::pair<std::string, const char*>> env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address.c_str()}};

  {
    Launch byHand(env);
    Window w = None;
    ASSERT_TRUE(eventually(spun([&] { return (w = x.findByName("DuskPane")) != None && !panel.items.empty(); }), 30s))
        << byHand.err();
    // A few of the program's ticks go by with the icon there.
    eventually(spun([] { return false; }), 1500ms);
    EXPECT_TRUE(viewable(x, w));
    closeThroughTheWindowManager(x, w);
    EXPECT_EQ(byHand.wait(), 0) << byHand.err();
  }

  panel.items.clear();
  Launch atLogin(env, {"--at-login"});
  Window w = None;
  // Shown first: a card is on the screen until the icon is known to be there.
  ASSERT_TRUE(eventually(spun([&] { return (w = x.findByName("DuskPane")) != None; }), 30s)) << atLogin.err();
  ASSERT_TRUE(eventually(spun([&] { return !panel.items.empty() && !viewable(x, w); }), 10s)) << atLogin.err();
  EXPECT_EQ(cards(x), 0);

  GDBusConnection* c = dp::connect(bus.address);
  ASSERT_TRUE(c);
  GVariant* r = g_dbus_connection_call_sync(c, panel.items[0].c_str(), "/StatusNotifierItem",
                                            "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  EXPECT_TRUE(r);
  if (r) g_variant_unref(r);
  EXPECT_TRUE(eventually(spun([&] { return viewable(x, w); }))) << atLogin.err();

  Launch again(env, {"--at-login"});
  EXPECT_EQ(again.wait(), 0) << again.err();
  eventually(spun([] { return false; }), 1500ms);
  EXPECT_TRUE(viewable(x, w));
  EXPECT_EQ(cards(x), 1);

  closeThroughTheWindowManager(x, w);
  EXPECT_EQ(atLogin.wait(), 0) << atLogin.err();
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  fs::remove(prefsFile);
}

void xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// As a user would: keys typed into the card without a click, read back as the
// card's size on screen. Space starts work, which opens the picker (nothing
// is kept yet); Escape closes it onto the compact running card; a click on
// Stop brings back the idle card, one on its × quits.
TEST(Program, TheCardAnswersKeysAndClicksAsAUserGivesThem) {
  ASSERT_FALSE(program().empty());
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  Launch card;
  Window w = None;
  ASSERT_TRUE(eventually([&] { return (w = x.findByName("DuskPane")) != None && x.active() == w; }, 30s))
      << card.err();
  int wx, wy, ww = 0, wh = 0;
  auto sizeIs = [&](int cw, int ch) { return x.rootRect(w, wx, wy, ww, wh) && ww == cw && wh == ch; };
  ASSERT_TRUE(eventually([&] { return sizeIs(300, 330); }));

  // Space starts work once the page is there; until then it is not heard.
  bool picker = false;
  for (int i = 0; i < 20 && !picker; ++i) {
    xdotool("key space");
    picker = eventually([&] { return sizeIs(420, 460); }, 1500ms);
  }
  ASSERT_TRUE(picker) << ww << "x" << wh;
  xdotool("key Escape");
  EXPECT_TRUE(eventually([&] { return sizeIs(270, 172); })) << ww << "x" << wh;

  // Clicks at the buttons where the card draws them (window-relative): Stop on
  // the compact running card, then the × of the idle card. The running card
  // docks in its corner and the idle one goes back: a click waits until the
  // card has stopped moving.
  auto click = [&](int dx, int dy) {
    int px = 0, py = 0;
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(x.rootRect(w, wx, wy, ww, wh));
      if (i > 0 && wx == px && wy == py) break;
      px = wx;
      py = wy;
      std::this_thread::sleep_for(250ms);
    }
    xdotool("mousemove " + std::to_string(wx + dx) + " " + std::to_string(wy + dy) + " sleep 0.2 click 1");
  };
  click(218, 119);
  EXPECT_TRUE(eventually([&] { return sizeIs(300, 330); })) << ww << "x" << wh;
  click(300 - 19, 19);
  EXPECT_EQ(card.wait(), 0) << card.err();
  // The run state is never stored; the program starts idle next time.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::ifstream prefs(std::string(config ? config : "") + "/duskpane/duskpane-prefs.json");
  EXPECT_TRUE(prefs.good());
}

TEST(Program, CtrlCAndTerminateEndItAsClosingDoes) {
  ASSERT_FALSE(program().empty());
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Launch card;
    ASSERT_TRUE(eventually([&] { return x.findByName("DuskPane") != None; }, 30s)) << card.err();
    card.signal(sig);
    EXPECT_EQ(card.wait(), 0) << card.err();
  }
}

TEST(Program, WithoutADisplayItSaysSoAndFails) {
  ASSERT_FALSE(program().empty());
  Launch noDisplay({{"DISPLAY", nullptr}});
  EXPECT_EQ(noDisplay.wait(), 1);
  EXPECT_NE(noDisplay.err().find("Error: cannot open the X display"), std::string::npos) << noDisplay.err();
}

}  // namespace
