// The session's lock and the user's idle time on Linux. The lock notices
// come from peers of the test's own on private buses standing in for the
// session and system buses: a screen saver that owns its name is heard,
// under the freedesktop and the GNOME name alike; logind is heard for our
// own session only; anyone else is not; nothing is heard once stopped. The
// idle time is the X server's own (Xvfb), ended by XTest input.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would spoil its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lock_watch.h"
#include "app/session.h"
#include "private_bus.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

constexpr char kOurSession[] = "/org/freedesktop/login1/session/c7";

bool own(GDBusConnection* c, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  guint32 got = 0;
  g_variant_get(r, "(u)", &got);
  g_variant_unref(r);
  return got == 1;  // the primary owner
}

void emit(GDBusConnection* c, const char* path, const char* iface, const char* member, GVariant* args) {
  g_dbus_connection_emit_signal(c, nullptr, path, iface, member, args, nullptr);
  g_dbus_connection_flush_sync(c, nullptr, nullptr);
}

// The same sent to every peer on the bus by name, which reaches a peer
// whatever its match rules say.
void emitToEach(GDBusConnection* c, const char* path, const char* iface, const char* member, GVariant* args) {
  g_variant_ref_sink(args);
  GVariant* names = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_TRUE(names);
  GVariantIter* it = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &it);
  while (g_variant_iter_loop(it, "&s", &name)) {
    if (name[0] == ':') g_dbus_connection_emit_signal(c, name, path, iface, member, args, nullptr);
  }
  g_variant_iter_free(it);
  g_variant_unref(names);
  g_variant_unref(args);
  g_dbus_connection_flush_sync(c, nullptr, nullptr);
}

// logind on the stand-in system bus: answers GetSessionByPID with our
// session, on a thread and main context of its own.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address) {
    thread_ = std::thread([this, address] {
      GMainContext* ctx = g_main_context_new();
      g_main_context_push_thread_default(ctx);
      conn_ = connect(address);
      static const char xml[] =
          "<node><interface name='org.freedesktop.login1.Manager'><method name='GetSessionByPID'>"
          "<arg type='u' direction='in'/><arg type='o' direction='out'/></method></interface></node>";
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* inv, gpointer) {
            g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kOurSession));
          },
          nullptr, nullptr, {}};
      if (conn_)
        g_dbus_connection_register_object(conn_, "/org/freedesktop/login1", info->interfaces[0], &vtable, nullptr,
                                          nullptr, nullptr);
      g_dbus_node_info_unref(info);
      owned_ = conn_ && own(conn_, "org.freedesktop.login1");
      loop_ = g_main_loop_new(ctx, FALSE);
      {
        std::lock_guard<std::mutex> lk(mu_);
        ready_ = true;
      }
      cv_.notify_all();
      g_main_loop_run(loop_);
      if (conn_) g_object_unref(conn_);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return ready_; });
  }
  ~FakeLogind() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ok() const { return owned_; }
  void say(const char* member, const char* path = kOurSession) {
    emit(conn_, path, "org.freedesktop.login1.Session", member, nullptr);
  }

 private:
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool owned_ = false;
  GDBusConnection* conn_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

TEST(LockWatch, HearsTheScreenSaverAndLogindForOurSessionAloneAndNothingOnceStopped) {
  PrivateBus session, system;
  ASSERT_FALSE(session.address.empty() || system.address.empty()) << "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", system.address.c_str(), 1);
  GDBusConnection* saver = connect(session.address);
  GDBusConnection* gnome = connect(session.address);
  GDBusConnection* other = connect(session.address);
  ASSERT_TRUE(saver && gnome && other);
  ASSERT_TRUE(own(saver, "org.freedesktop.ScreenSaver"));
  ASSERT_TRUE(own(gnome, "org.gnome.ScreenSaver"));
  FakeLogind logind(system.address);
  ASSERT_TRUE(logind.ok());

  Heard heard;
  startLockWatch([&heard](bool locked) { heard.add(locked); });
  const auto saverSays = [&](bool active) {
    emit(saver, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
         g_variant_new("(b)", active));
  };
  // The watch subscribes on its own thread: say it until it is heard.
  for (int i = 0; i < 50 && heard.now().empty(); ++i) {
    saverSays(true);
    heard.waitFor(1, 100ms);
  }
  ASSERT_FALSE(heard.now().empty()) << "the screen saver was never heard";
  EXPECT_TRUE(heard.now().back());
  std::size_t n = heard.now().size();

  // Each: what is said, and what is heard (nothing: -1).
  struct Step {
    const char* what;
    std::function<void()> say;
    int want;
  } steps[] = {
      {"the screen saver ends", [&] { saverSays(false); }, 0},
      {"GNOME's locks",
       [&] { emit(gnome, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", g_variant_new("(b)", 1)); },
       1},
      {"another peer under the screen saver's interface, to everyone and to each",
       [&] {
         emit(other, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
              g_variant_new("(b)", 0));
         emitToEach(other, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                    g_variant_new("(b)", 0));
       },
       -1},
      {"logind unlocks our session", [&] { logind.say("Unlock"); }, 0},
      {"logind locks another session", [&] { logind.say("Lock", "/org/freedesktop/login1/session/c9"); }, -1},
      {"logind locks our session", [&] { logind.say("Lock"); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.say();
    if (s.want < 0) {
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(heard.now().size(), n) << "heard";
      continue;
    }
    ASSERT_TRUE(heard.waitFor(n + 1, 5s)) << "not heard";
    ++n;
    EXPECT_EQ(heard.now().back(), s.want == 1);
  }

  stopLockWatch();
  saverSays(true);
  logind.say("Lock");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(heard.now().size(), n) << "heard after the watch stopped";
  g_object_unref(other);
  g_object_unref(gnome);
  g_object_unref(saver);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// No bus at all: the watch starts and stops without a fault or a wait.
TEST(LockWatch, WithoutBusesStartsAndStops) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  startLockWatch([](bool) {});
  stopLockWatch();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(IdleTime, CountsFromTheLastInputAndInputEndsIt) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  XTestFakeMotionEvent(d, -1, 10, 10, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(1500ms);
  const std::int64_t before = inputIdleMs();
  EXPECT_GE(before, 1200) << "no input for a second and a half";
  XTestFakeMotionEvent(d, -1, 200, 120, CurrentTime);
  XSync(d, False);
  const std::int64_t after = inputIdleMs();
  EXPECT_GE(after, 0);
  EXPECT_LT(after, 1000) << "the pointer moved";
  XCloseDisplay(d);
}

// Under a Wayland session's variables (its own run, linux_idle_wayland) the
// idle time is not known: XWayland would count only its own clients' input.
TEST(IdleTime, UnknownOnAWaylandSession) {
  if (desktopSession() != "wayland") GTEST_SKIP() << "an X11 session";
  EXPECT_EQ(inputIdleMs(), -1);
}

}  // namespace
}  // namespace dp
