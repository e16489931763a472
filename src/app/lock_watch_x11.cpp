#include "app/lock_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "app/session.h"
#include "app/tray_x11.h"
#include "base/log.h"
#include "x11/shared_connection.h"

namespace dp {

namespace {

// Screen lockers say so on the session bus; which name depends on the
// desktop (KDE, Xfce, Cinnamon, xscreensaver bridges: the freedesktop one;
// GNOME: its own).
constexpr const char* kSaverNames[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
constexpr char kActiveChanged[] = "ActiveChanged";
constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManagerIface[] = "org.freedesktop.login1.Manager";
constexpr char kSessionIface[] = "org.freedesktop.login1.Session";
constexpr char kSystemBusDefault[] = "unix:path=/run/dbus/system_bus_socket";
constexpr int kCallTimeoutMs = 1000;

struct Watch {
  std::mutex mu;
  std::function<void(bool)> onLock;  // guarded by mu
  bool running = false;
  std::thread thread;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
};

Watch& watch() {
  static Watch w;
  return w;
}

// A signal sent to us by name arrives whatever our match rule says: the
// sender must be the name's owner as the bus tells it.
bool fromOwnerOf(GDBusConnection* conn, const gchar* sender, const char* name) {
  if (!sender) return false;
  GVariant* owner = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, nullptr);
  if (!owner) return false;
  const gchar* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  const bool same = unique && std::string(unique) == sender;
  g_variant_unref(owner);
  return same;
}

void tell(bool locked) {
  std::function<void(bool)> handler;
  {
    std::lock_guard<std::mutex> lk(watch().mu);
    handler = watch().onLock;
  }
  try {
    if (handler) handler(locked);
  } catch (const std::exception& e) {
    logf("panic in the lock notice: %s", e.what());
  } catch (...) {
    logf("panic in the lock notice: %s", "unknown fault");
  }
}

void onSaver(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar* iface, const gchar*,
             GVariant* params, gpointer) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  if (!fromOwnerOf(conn, sender, iface)) return;
  gboolean active = FALSE;
  g_variant_get(params, "(b)", &active);
  tell(active != FALSE);
}

void onSession(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant*, gpointer) {
  if (!fromOwnerOf(conn, sender, kLogindName)) return;
  tell(std::string(member) == "Lock");
}

GDBusConnection* open(const std::string& address, GCancellable* cancel, const char* which) {
  if (address.empty()) return nullptr;
  GError* err = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancel, &err);
  if (!conn && !g_cancellable_is_cancelled(cancel))
    logf("lock notices: no %s bus (%s)", which, err ? err->message : "unknown");
  if (err) g_error_free(err);
  return conn;
}

// Our own session's object at logind; empty when logind does not know us.
std::string ourSession(GDBusConnection* sys) {
  GVariant* r = g_dbus_connection_call_sync(sys, kLogindName, kLogindPath, kManagerIface, "GetSessionByPID",
                                            g_variant_new("(u)", static_cast<guint32>(getpid())),
                                            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                            nullptr);
  if (!r) return {};
  const gchar* path = nullptr;
  g_variant_get(r, "(&o)", &path);
  std::string out = path ? path : "";
  g_variant_unref(r);
  return out;
}

void run(GMainContext* ctx, GMainLoop* loop, GCancellable* cancel) {
  g_main_context_push_thread_default(ctx);
  GDBusConnection* session = open(sessionBusAddress(), cancel, "session");
  const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  GDBusConnection* system = open(given && *given ? given : kSystemBusDefault, cancel, "system");
  guint saverIds[2] = {}, sessionIds[2] = {};
  if (session) {
    for (int i = 0; i < 2; ++i)
      saverIds[i] = g_dbus_connection_signal_subscribe(session, kSaverNames[i], kSaverNames[i], kActiveChanged, nullptr,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSaver, nullptr, nullptr);
  }
  if (system) {
    const std::string path = ourSession(system);
    if (!path.empty()) {
      sessionIds[0] = g_dbus_connection_signal_subscribe(system, kLogindName, kSessionIface, "Lock", path.c_str(), nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, onSession, nullptr, nullptr);
      sessionIds[1] = g_dbus_connection_signal_subscribe(system, kLogindName, kSessionIface, "Unlock", path.c_str(), nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, onSession, nullptr, nullptr);
    }
  }
  if ((session || system) && !g_cancellable_is_cancelled(cancel)) g_main_loop_run(loop);
  auto close = [](GDBusConnection* c, const guint (&ids)[2]) {
    if (!c) return;
    for (guint id : ids)
      if (id) g_dbus_connection_signal_unsubscribe(c, id);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  };
  close(session, saverIds);
  close(system, sessionIds);
  // Whatever the closing queued on this context goes with it.
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_pop_thread_default(ctx);
}

gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

void startLockWatch(std::function<void(bool)> onLock) {
  Watch& w = watch();
  std::lock_guard<std::mutex> lk(w.mu);
  w.onLock = std::move(onLock);
  if (w.running) return;
  w.ctx = g_main_context_new();
  w.loop = g_main_loop_new(w.ctx, FALSE);
  w.cancel = g_cancellable_new();
  try {
    w.thread = std::thread(run, w.ctx, w.loop, w.cancel);
    w.running = true;
  } catch (const std::exception& e) {
    logf("lock notices unavailable: %s", e.what());
    g_object_unref(w.cancel);
    g_main_loop_unref(w.loop);
    g_main_context_unref(w.ctx);
    w.cancel = nullptr;
    w.loop = nullptr;
    w.ctx = nullptr;
  }
}

void stopLockWatch() {
  Watch& w = watch();
  std::thread t;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  {
    std::lock_guard<std::mutex> lk(w.mu);
    w.onLock = nullptr;
    if (!w.running) return;
    w.running = false;
    t = std::move(w.thread);
    std::swap(ctx, w.ctx);
    std::swap(loop, w.loop);
    std::swap(cancel, w.cancel);
  }
  g_cancellable_cancel(cancel);
  // Quit from within the loop's own context: a quit that came before the
  // loop began to run would be lost.
  GSource* s = g_idle_source_new();
  g_source_set_callback(s, quitLoop, loop, nullptr);
  g_source_attach(s, ctx);
  g_source_unref(s);
  t.join();
  g_object_unref(cancel);
  g_main_loop_unref(loop);
  g_main_context_unref(ctx);
}

std::int64_t inputIdleMs() {
  // Under XWayland the server counts only the input X clients are given: a
  // user typing into a Wayland window would look idle. Better not to know.
  if (desktopSession() == "wayland") return -1;
  return x11::sharedConnection().with(std::int64_t{-1}, [](Display* d) -> std::int64_t {
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(d, &event, &error)) return -1;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return -1;
    std::int64_t ms = -1;
    if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) ms = static_cast<std::int64_t>(info->idle);
    XFree(info);
    return ms;
  });
}

}  // namespace dp
