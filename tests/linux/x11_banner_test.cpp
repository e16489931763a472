// Banner muting against the desktop's notification daemon, each test on a
// private session bus of its own: a real dunst, GNOME's switch through
// GSettings (memory backend, our own compiled schema) behind a stand-in that
// answers as gnome-shell, stand-ins for xfce4-notifyd with xfconf and for
// Plasma's inhibitions, no daemon at all, and a daemon that hangs. A crash is
// a child process that mutes and dies; the next start is another child.
// gtest first: Xlib's macros (None, Bool) would trip its templates.
#include <gtest/gtest.h>
// clang-format off
#include <gio/gio.h>
// clang-format on
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "dimming/banner_x11.h"
#include "dimming/hold_file.h"
#include "dimming/toast.h"
#include "timer/instance.h"
#include "timer/prefs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dp::pomo;

std::string g_root;  // this run's scratch folder
std::string g_self;  // this test program, for the child processes

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// A process of ours, ended by its id.
class Process {
 public:
  explicit Process(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  // Exit status, or -1 when it did not end by itself in time.
  int wait(std::chrono::milliseconds limit = 20s) {
    int status = 0;
    bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    if (wait(3s) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A session bus of our own that can start nothing by itself (no service
// folders): only what a test starts owns a name on it.
class PrivateBus {
 public:
  PrivateBus() {
    static int n = 0;
    dir_ = g_root + "/bus" + std::to_string(++n);
    fs::create_directories(dir_);
    address_ = "unix:path=" + dir_ + "/bus";  // the name a per-user bus has
    writeFile(dir_ + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>" +
                  address_ +
                  "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile", "--syslog-only"});
    waitFor([&] { return fs::exists(dir_ + "/bus"); });
    GError* err = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    conn_ = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, &err);
    if (err) g_error_free(err);
  }
  ~PrivateBus() {
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    daemon_.reset();
    fs::remove_all(dir_);
  }
  const std::string& address() const { return address_; }
  const std::string& dir() const { return dir_; }
  GDBusConnection* conn() const { return conn_; }
  bool ok() const { return conn_ != nullptr; }

  bool hasOwner(const char* name) {
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return false;
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    return has;
  }

 private:
  std::string dir_, address_;
  std::unique_ptr<Process> daemon_;
  GDBusConnection* conn_ = nullptr;
};

// A real dunst on the given bus; `paused` read and set as dunstctl does.
class Dunst {
 public:
  explicit Dunst(PrivateBus& bus) : bus_(bus) {
    proc_ = std::make_unique<Process>(std::vector<std::string>{"dunst", "-conf", g_root + "/dunstrc"});
    waitFor([&] { return bus_.hasOwner("org.freedesktop.Notifications"); });
  }
  pid_t pid() const { return proc_->pid(); }
  std::optional<bool> paused() {
    GVariant* r = g_dbus_connection_call_sync(
        bus_.conn(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.dunstproject.cmd0", "paused"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return std::nullopt;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    bool b = g_variant_get_boolean(v);
    g_variant_unref(v);
    g_variant_unref(r);
    return b;
  }
  void setPaused(bool b) {
    GVariant* r = g_dbus_connection_call_sync(
        bus_.conn(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.dunstproject.cmd0", "paused", g_variant_new_boolean(b)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

 private:
  PrivateBus& bus_;
  std::unique_ptr<Process> proc_;
};

// A stand-in notification daemon of our own on the bus: it names itself as
// told, and plays xfconf's part or Plasma's inhibitions when asked. It runs
// its own main loop on a thread of its own.
class FakeDaemon {
 public:
  struct Options {
    std::string name, vendor;
    bool xfconf = false;
  };

  FakeDaemon(const std::string& address, Options o) : opts_(std::move(o)) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait_for(lk, 5s, [&] { return ready_; });
  }
  ~FakeDaemon() {
    {
      std::lock_guard<std::mutex> lk(m_);
      if (loop_) g_main_loop_quit(loop_);
      quit_ = true;
    }
    thread_.join();
  }

  std::optional<bool> dnd() {
    std::lock_guard<std::mutex> lk(m_);
    return dnd_;
  }
  void setDnd(std::optional<bool> v) {
    std::lock_guard<std::mutex> lk(m_);
    dnd_ = v;
  }
  std::size_t inhibitions() {
    std::lock_guard<std::mutex> lk(m_);
    return inhibitions_.size();
  }
  int uninhibitCalls() {
    std::lock_guard<std::mutex> lk(m_);
    return uninhibitCalls_;
  }
  // While set, UnInhibit is taken and never answered, as by a daemon that hangs.
  void ignoreUnInhibit(bool on) {
    std::lock_guard<std::mutex> lk(m_);
    ignoreUnInhibit_ = on;
  }

 private:
  static constexpr char kXml[] =
      "<node>"
      "<interface name='org.freedesktop.Notifications'>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='u' direction='out'/></method>"
      "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
      "</interface>"
      "<interface name='org.xfce.Xfconf'>"
      "<method name='GetProperty'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<method name='SetProperty'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='in'/></method>"
      "<method name='ResetProperty'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='b' direction='in'/></method>"
      "</interface>"
      "</node>";

  void run(const std::string& address) {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeDaemon::onCall, nullptr, nullptr, {}};
    std::vector<guint> ids;
    guint watch = 0;
    if (conn && node) {
      ids.push_back(g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr));
      if (opts_.xfconf) {
        ids.push_back(g_dbus_connection_register_object(conn, "/org/xfce/Xfconf", node->interfaces[1], &vtable,
                                                        this, nullptr, nullptr));
        requestName(conn, "org.xfce.Xfconf");
      }
      watch = g_dbus_connection_signal_subscribe(conn, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                 "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, &FakeDaemon::onOwnerChanged, this, nullptr);
      requestName(conn, "org.freedesktop.Notifications");
    }
    {
      std::lock_guard<std::mutex> lk(m_);
      loop_ = g_main_loop_new(ctx, FALSE);
      ready_ = true;
    }
    cv_.notify_all();
    bool quit;
    {
      std::lock_guard<std::mutex> lk(m_);
      quit = quit_;
    }
    if (!quit) g_main_loop_run(loop_);
    {
      std::lock_guard<std::mutex> lk(m_);
      for (GDBusMethodInvocation* inv : unanswered_) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "gone");
      }
      unanswered_.clear();
    }
    if (conn) {
      for (guint id : ids) g_dbus_connection_unregister_object(conn, id);
      if (watch) g_dbus_connection_signal_unsubscribe(conn, watch);
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    if (node) g_dbus_node_info_unref(node);
    {
      std::lock_guard<std::mutex> lk(m_);
      g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  static void requestName(GDBusConnection* conn, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

  static void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* params, gpointer self) {
    auto* me = static_cast<FakeDaemon*>(self);
    const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(params, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (*newOwner) return;
    // As Plasma does: an inhibition ends with the connection that took it.
    std::lock_guard<std::mutex> lk(me->m_);
    for (auto it = me->inhibitions_.begin(); it != me->inhibitions_.end();) {
      it = it->second == name ? me->inhibitions_.erase(it) : std::next(it);
    }
  }

  static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    auto* me = static_cast<FakeDaemon*>(self);
    std::string m = method;
    std::unique_lock<std::mutex> lk(me->m_);
    if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(ssss)", me->opts_.name.c_str(), me->opts_.vendor.c_str(), "1.0", "1.2"));
    } else if (m == "Inhibit") {
      guint cookie = ++me->nextCookie_;
      me->inhibitions_[cookie] = sender;
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", cookie));
    } else if (m == "UnInhibit" && me->ignoreUnInhibit_) {
      me->unanswered_.push_back(inv);  // taken over: answered only when the stand-in ends
    } else if (m == "UnInhibit") {
      guint cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      ++me->uninhibitCalls_;
      me->inhibitions_.erase(cookie);
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else if (m == "GetProperty" || m == "SetProperty" || m == "ResetProperty") {
      const gchar *channel = nullptr, *prop = nullptr;
      g_variant_get_child(params, 0, "&s", &channel);
      g_variant_get_child(params, 1, "&s", &prop);
      if (std::string(channel) != "xfce4-notifyd" || std::string(prop) != "/do-not-disturb") {
        g_dbus_method_invocation_return_dbus_error(inv, "org.xfce.Xfconf.Error.PropertyNotFound", "unknown");
      } else if (m == "GetProperty") {
        if (me->dnd_) {
          g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_boolean(*me->dnd_)));
        } else {
          g_dbus_method_invocation_return_dbus_error(inv, "org.xfce.Xfconf.Error.PropertyNotFound", "not set");
        }
      } else if (m == "SetProperty") {
        GVariant* v = nullptr;
        g_variant_get_child(params, 2, "v", &v);
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) me->dnd_ = g_variant_get_boolean(v);
        g_variant_unref(v);
        g_dbus_method_invocation_return_value(inv, nullptr);
      } else {
        me->dnd_.reset();
        g_dbus_method_invocation_return_value(inv, nullptr);
      }
    } else {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    }
  }

  Options opts_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false, quit_ = false;
  GMainLoop* loop_ = nullptr;
  std::optional<bool> dnd_;
  std::map<guint, std::string> inhibitions_;
  guint nextCookie_ = 0;
  int uninhibitCalls_ = 0;
  bool ignoreUnInhibit_ = false;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

constexpr char kUnavailable[] = "banner muting unavailable";
constexpr char kStaleLine[] = "restoring notification setting left muted by a previous run";

// Every test: a fresh bus, no hold, our session with the bus forgotten.
class Banner : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus_->ok());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    dp::dropNotifySession();
    pomo.setToastHold(false, 0);
    dp::holdFile().update([](dp::HoldRecord& r) { r.banners.clear(); });
    logMark_ = readFile(dp::logPath()).size();
  }
  void TearDown() override {
    dp::dropNotifySession();
    bus_.reset();
  }
  std::string logSince() { return readFile(dp::logPath()).substr(logMark_); }
  // The hold lives in the hold file, read afresh each time, so what this
  // process holds and what a crash leaves are one and the same.
  static dp::ToastHold hold() { return holdInFile(); }
  static dp::ToastHold holdInFile() {
    dp::HoldRecord r = dp::holdFile().read();
    if (r.banners.empty()) return {};
    return dp::ToastHold{true, r.banners.front().orig};
  }
  static std::vector<std::string> heldPlaces() {
    std::vector<std::string> out;
    for (const dp::BannerHoldEntry& e : dp::holdFile().read().banners) out.push_back(e.place);
    return out;
  }
  // Another run of this program (see main for the roles), which reads the
  // preferences file at its start as the program does.
  static int child(const char* role) {
    setenv("DP_BANNER_CHILD", role, 1);
    Process p({g_self});
    unsetenv("DP_BANNER_CHILD");
    return p.wait();
  }

  std::unique_ptr<PrivateBus> bus_;
  std::size_t logMark_ = 0;
};

TEST(BannerDaemons, NamesMapToTheSwitchWeKnow) {
  struct Case {
    const char *name, *vendor;
    dp::NotifyDaemon want;
  } cases[] = {
      {"dunst", "knopwob", dp::NotifyDaemon::dunst},
      {"gnome-shell", "GNOME", dp::NotifyDaemon::gnome},
      {"Xfce Notify Daemon", "Xfce", dp::NotifyDaemon::xfce},
      {"Plasma", "KDE", dp::NotifyDaemon::kde},
      // GNOME's old stand-alone daemon does not follow show-banners.
      {"Notification Daemon", "GNOME", dp::NotifyDaemon::none},
      {"mako", "emersion", dp::NotifyDaemon::none},
      {"", "", dp::NotifyDaemon::none},
  };
  for (const Case& c : cases) EXPECT_EQ(dp::classifyNotifyDaemon(c.name, c.vendor), c.want) << c.name;
}

// Muting pauses dunst and holds what was found; a second mute keeps the
// first value even after the user unpaused meanwhile; restoring gives back
// exactly the first state. The bus is found through the variable, and
// without it as the per-user bus socket.
TEST_F(Banner, DunstGivesBackExactlyWhatWasFound) {
  for (bool pausedBefore : {false, true}) {
    SCOPED_TRACE(pausedBefore ? "paused before, bus from XDG_RUNTIME_DIR" : "running before");
    if (pausedBefore) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      setenv("XDG_RUNTIME_DIR", bus_->dir().c_str(), 1);
    }
    Dunst dunst(*bus_);
    dunst.setPaused(pausedBefore);
    dp::setBannersMuted(true);
    EXPECT_EQ(dunst.paused(), true);
    EXPECT_TRUE(hold().held);
    EXPECT_EQ(hold().orig, pausedBefore ? 0 : 1);
    EXPECT_EQ(holdInFile().held, true);

    dunst.setPaused(false);
    dp::setBannersMuted(true);
    EXPECT_EQ(dunst.paused(), true);
    EXPECT_EQ(hold().orig, pausedBefore ? 0 : 1);

    dp::setBannersMuted(false);
    EXPECT_EQ(dunst.paused(), pausedBefore);
    EXPECT_FALSE(hold().held);
    EXPECT_FALSE(holdInFile().held);
    dp::dropNotifySession();
  }
  EXPECT_EQ(countOf(logSince(), "banner muting through dunst"), 2u);
}

// A run that dies muted leaves dunst paused and the hold in the file; the
// next start gives the value back and clears the hold.
TEST_F(Banner, DunstMutedByACrashedRunIsRepairedAtTheNextStart) {
  Dunst dunst(*bus_);
  ASSERT_EQ(dunst.paused(), false);
  EXPECT_EQ(child("mute"), 128 + SIGKILL);
  EXPECT_EQ(dunst.paused(), true);
  EXPECT_TRUE(holdInFile().held);
  EXPECT_EQ(holdInFile().orig, 1);

  EXPECT_EQ(child("restore"), 0);
  EXPECT_EQ(dunst.paused(), false);
  EXPECT_FALSE(holdInFile().held);
  EXPECT_EQ(countOf(logSince(), kStaleLine), 1u);
}

// A hold knows the daemon it was taken on: a start under another daemon
// leaves that daemon's setting alone and keeps the hold (saying so once);
// back under the first, the value is given back, unless the setting no
// longer holds what muting wrote, which is then left as the user set it.
TEST_F(Banner, ARestoreGoesOnlyToTheDaemonTheHoldWasTakenOn) {
  for (bool stillMuted : {true, false}) {
    SCOPED_TRACE(stillMuted ? "still muted" : "unpaused since");
    const std::size_t mark = readFile(dp::logPath()).size();
    {
      Dunst dunst(*bus_);
      ASSERT_EQ(dunst.paused(), false);
      EXPECT_EQ(child("mute"), 128 + SIGKILL);
      EXPECT_EQ(dunst.paused(), true);
    }
    EXPECT_EQ(heldPlaces(), std::vector<std::string>{"dunst"});
    {
      FakeDaemon notifyd(bus_->address(), {"Xfce Notify Daemon", "Xfce", true});
      notifyd.setDnd(false);
      EXPECT_EQ(child("restore"), 0);
      EXPECT_EQ(notifyd.dnd(), false);
      // A mute and a restore under it take and give back its own hold only.
      EXPECT_EQ(child("mute"), 128 + SIGKILL);
      EXPECT_EQ(notifyd.dnd(), true);
      EXPECT_EQ(child("restore"), 0);
      EXPECT_EQ(notifyd.dnd(), false);
    }
    EXPECT_EQ(heldPlaces(), std::vector<std::string>{"dunst"});
    std::string log = readFile(dp::logPath()).substr(mark);
    EXPECT_EQ(countOf(log, "muted under dunst by a previous run; kept until dunst runs again"), 2u);
    EXPECT_EQ(countOf(log, kStaleLine), 1u);  // xfce's own

    Dunst again(*bus_);
    again.setPaused(stillMuted);
    EXPECT_EQ(child("restore"), 0);
    EXPECT_EQ(again.paused(), false);
    EXPECT_TRUE(heldPlaces().empty());
    log = readFile(dp::logPath()).substr(mark);
    EXPECT_EQ(countOf(log, dp::kToastChangedLine), stillMuted ? 0u : 1u);
  }
}

// A hold an older version left in the preferences file comes over to the
// hold file at the next start and is given back there.
TEST_F(Banner, AnOlderVersionsHoldInThePreferencesIsTakenOver) {
  Dunst dunst(*bus_);
  dunst.setPaused(true);
  pomo.setToastHold(true, 1);
  dp::restoreStaleBannerMute();
  EXPECT_EQ(dunst.paused(), false);
  EXPECT_FALSE(pomo.toastHold().held);
  EXPECT_TRUE(heldPlaces().empty());
  dp::prefs p;
  ASSERT_TRUE(dp::decodePrefs(readFile(dp::prefsPath()), p));
  EXPECT_FALSE(p.toastHeld);
}

// A daemon that stops answering costs a bounded wait, and the hold is
// neither taken nor cleared on its word: the restore that could not be made
// is made by the next one, once it answers again.
TEST_F(Banner, HungDaemonIsWaitedForBrieflyAndRepairedLater) {
  Dunst dunst(*bus_);
  dp::setBannersMuted(true);
  ASSERT_EQ(dunst.paused(), true);
  const dp::ToastHold muted = hold();

  const auto bound = dp::kBannerBudget + 3s;  // the budget, and room for a loaded machine
  ASSERT_EQ(kill(dunst.pid(), SIGSTOP), 0);
  auto t0 = std::chrono::steady_clock::now();
  dp::setBannersMuted(false);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(waited, bound);
  EXPECT_TRUE(hold().held);
  EXPECT_EQ(hold().orig, muted.orig);

  // Another caller is not held up for longer either.
  t0 = std::chrono::steady_clock::now();
  std::thread other([] { dp::setBannersMuted(true); });
  { std::lock_guard<std::mutex> lk(dp::bannerMu); }
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2 * bound);
  kill(dunst.pid(), SIGCONT);

  dp::setBannersMuted(false);
  EXPECT_EQ(dunst.paused(), false);
  EXPECT_FALSE(hold().held);
}

// No daemon to ask: nothing changes at all (no hold taken, no file written,
// an old hold kept for a later repair) and the log says so once.
TEST_F(Banner, WithoutADaemonNothingChangesAndTheLogSaysSoOnce) {
  enum class Setting { noBus, autolaunchOnly, noDaemon, unknownDaemon };
  for (Setting s : {Setting::noBus, Setting::autolaunchOnly, Setting::noDaemon, Setting::unknownDaemon}) {
    SCOPED_TRACE(static_cast<int>(s));
    std::optional<FakeDaemon> fake;
    if (s == Setting::noBus) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      setenv("XDG_RUNTIME_DIR", g_root.c_str(), 1);  // holds no bus socket
    }
    // A bus that only an outside program could start is no bus for us.
    if (s == Setting::autolaunchOnly) setenv("DBUS_SESSION_BUS_ADDRESS", "autolaunch:", 1);
    if (s == Setting::unknownDaemon) fake.emplace(bus_->address(), FakeDaemon::Options{"mako", "emersion"});
    dp::dropNotifySession();
    std::size_t mark = readFile(dp::logPath()).size();
    fs::remove(dp::holdPath());

    dp::setBannersMuted(true);
    dp::setBannersMutedIf([] { return true; });
    dp::setBannersMuted(false);
    EXPECT_FALSE(hold().held);
    EXPECT_FALSE(fs::exists(dp::holdPath()));

    // An old run's hold waits for a daemon that can take it back.
    dp::holdFile().update([](dp::HoldRecord& r) { r.banners.push_back({"dunst", 1, 0}); });
    dp::restoreStaleBannerMute();
    EXPECT_EQ(heldPlaces(), std::vector<std::string>{"dunst"});
    dp::holdFile().update([](dp::HoldRecord& r) { r.banners.clear(); });

    std::string log = readFile(dp::logPath()).substr(mark);
    EXPECT_EQ(countOf(log, kUnavailable), 1u) << log;
    if (s == Setting::noBus || s == Setting::autolaunchOnly) {
      EXPECT_EQ(countOf(log, "no session bus"), 1u) << log;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
}

// GNOME: the user's own value of show-banners comes back exactly, and a key
// the user never set is reset to its default rather than written.
TEST_F(Banner, GnomeGivesBackTheUsersOwnValue) {
  FakeDaemon shell(bus_->address(), {"gnome-shell", "GNOME"});
  GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
  auto userValue = [&]() -> std::optional<bool> {
    GVariant* v = g_settings_get_user_value(settings, "show-banners");
    if (!v) return std::nullopt;
    bool b = g_variant_get_boolean(v);
    g_variant_unref(v);
    return b;
  };
  for (std::optional<bool> before : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
    SCOPED_TRACE(before ? (*before ? "true" : "false") : "unset");
    if (before) {
      g_settings_set_boolean(settings, "show-banners", *before);
    } else {
      g_settings_reset(settings, "show-banners");
    }
    dp::setBannersMuted(true);
    EXPECT_EQ(userValue(), false);
    EXPECT_EQ(hold().orig, before ? (*before ? 1 : 0) : dp::kNoToastValue);
    dp::setBannersMuted(false);
    EXPECT_EQ(userValue(), before);
    EXPECT_FALSE(hold().held);
  }

  // Dying muted: the hold comes back from the file and the next start
  // repairs the key.
  g_settings_set_boolean(settings, "show-banners", true);
  dp::setBannersMuted(true);
  dp::dropNotifySession();
  pomo.toastHeld = false;
  pomo.load();
  ASSERT_TRUE(hold().held);
  dp::restoreStaleBannerMute();
  EXPECT_EQ(userValue(), true);
  EXPECT_FALSE(holdInFile().held);
  EXPECT_EQ(countOf(logSince(), kStaleLine), 1u);
  g_object_unref(settings);

  // A gnome-shell without GNOME's schema: nothing to switch, nothing held.
  std::string schemaDir = std::getenv("GSETTINGS_SCHEMA_DIR");
  unsetenv("GSETTINGS_SCHEMA_DIR");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string savedDataDirs = dataDirs ? dataDirs : "";
  setenv("XDG_DATA_DIRS", g_root.c_str(), 1);
  EXPECT_EQ(child("mute-and-tell"), 0);
  setenv("GSETTINGS_SCHEMA_DIR", schemaDir.c_str(), 1);
  if (dataDirs) {
    setenv("XDG_DATA_DIRS", savedDataDirs.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_DIRS");
  }
  EXPECT_FALSE(holdInFile().held);
  EXPECT_EQ(countOf(logSince(), "GNOME's notification settings are not installed"), 1u);
}

// Xfce: /do-not-disturb in xfconf, given back as found, unset included.
TEST_F(Banner, XfceGivesBackDoNotDisturbAsFound) {
  FakeDaemon notifyd(bus_->address(), {"Xfce Notify Daemon", "Xfce", true});
  for (std::optional<bool> before : {std::optional<bool>{}, std::optional<bool>{false}, std::optional<bool>{true}}) {
    SCOPED_TRACE(before ? (*before ? "on" : "off") : "unset");
    notifyd.setDnd(before);
    dp::setBannersMuted(true);
    EXPECT_EQ(notifyd.dnd(), true);
    EXPECT_EQ(hold().orig, before ? (*before ? 0 : 1) : dp::kNoToastValue);
    dp::setBannersMuted(false);
    EXPECT_EQ(notifyd.dnd(), before);
    EXPECT_FALSE(hold().held);
  }
}

// Plasma: our inhibition lives on our connection; restoring ends it (also
// when the first try goes unanswered), and a run that dies muted takes it
// along, leaving the next start only the hold to clear.
TEST_F(Banner, PlasmaInhibitionEndsWithUsOrWithTheRestore) {
  FakeDaemon plasma(bus_->address(), {"Plasma", "KDE"});
  dp::setBannersMuted(true);
  dp::setBannersMuted(true);
  EXPECT_EQ(plasma.inhibitions(), 1u);
  EXPECT_EQ(hold().orig, dp::kNoToastValue);
  dp::setBannersMuted(false);
  EXPECT_EQ(plasma.inhibitions(), 0u);
  EXPECT_FALSE(hold().held);

  // A restore the daemon leaves unanswered keeps the hold and the cookie,
  // and the next restore ends the same inhibition.
  dp::setBannersMuted(true);
  plasma.ignoreUnInhibit(true);
  dp::setBannersMuted(false);
  EXPECT_TRUE(hold().held);
  EXPECT_EQ(plasma.inhibitions(), 1u);
  plasma.ignoreUnInhibit(false);
  dp::setBannersMuted(false);
  EXPECT_EQ(plasma.inhibitions(), 0u);
  EXPECT_FALSE(hold().held);

  EXPECT_EQ(child("mute"), 128 + SIGKILL);
  EXPECT_TRUE(holdInFile().held);
  EXPECT_TRUE(waitFor([&] { return plasma.inhibitions() == 0; }));
  const int uninhibits = plasma.uninhibitCalls();
  EXPECT_EQ(child("restore"), 0);
  EXPECT_FALSE(holdInFile().held);
  EXPECT_EQ(plasma.uninhibitCalls(), uninhibits);
}

}  // namespace

// The child roles run before any test: `mute` mutes and dies on the spot,
// `mute-and-tell` mutes and answers whether it holds, `restore` does what a
// start does.
int main(int argc, char** argv) {
  if (const char* role = std::getenv("DP_BANNER_CHILD")) {
    if (std::string(role) == "mute") {
      dp::setBannersMuted(true);
      raise(SIGKILL);
    }
    if (std::string(role) == "mute-and-tell") {
      dp::setBannersMuted(true);
      return dp::holdFile().read().banners.empty() ? 0 : 1;
    }
    if (std::string(role) == "restore") {
      dp::restoreStaleBannerMute();
      return 0;
    }
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "dp-banner.XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return 1;
  g_root = buf.data();
  g_self = fs::canonical("/proc/self/exe").string();
  fs::create_directories(g_root + "/cache");
  fs::create_directories(g_root + "/schemas");
  writeFile(g_root + "/dunstrc", "");  // dunst's defaults
  setenv("LOCALAPPDATA", (g_root + "/cache").c_str(), 1);
  // GNOME's switch as its schema declares it, compiled here; values live
  // in this process only.
  writeFile(g_root + "/schemas/org.gnome.desktop.notifications.gschema.xml",
            "<schemalist><schema id='org.gnome.desktop.notifications' path='/org/gnome/desktop/notifications/'>"
            "<key name='show-banners' type='b'><default>true</default></key>"
            "</schema></schemalist>\n");
  {
    Process compile({"glib-compile-schemas", g_root + "/schemas"});
    if (compile.wait() != 0) return 1;
  }
  setenv("GSETTINGS_SCHEMA_DIR", (g_root + "/schemas").c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  fs::remove_all(g_root);
  return rc;
}
