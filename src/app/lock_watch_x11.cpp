/*
 * Listens for the session's lock changes on D-Bus and reports each one through tell, which is the
 * only caller of the handler. The screen-saver ActiveChanged signals come from the session bus and
 * logind's Lock and Unlock come from the system bus, for this process's own session only. run
 * opens both buses, subscribes, runs the loop it is given, then unsubscribes and closes.
 * startLockWatch stores the handler before starting the thread, and stopLockWatch clears it before
 * stopping the thread. inputIdleMs asks the X screen-saver extension over the shared connection
 * and answers -1 on Wayland or on any failure.
 */
#include "app/lock_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <string>

#include "app/bus_watch_x11.h"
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
// Bounds the GetSessionByPID call to one second, so a logind that never answers cannot hold up the
// thread's start for long.
constexpr int kCallTimeoutMs = 1000;

// Only onLock is guarded by mu; the thread object has its own start and stop.
struct Watch {
  std::mutex mu;
  std::function<void(bool)> onLock;  // guarded by mu
  BusWatchThread thread;
};

Watch& watch() {
  static Watch w;
  return w;
}

// The handler is copied under the lock and called after the lock is released, so the handler never
// runs while holding mu. Every exception is caught here, so none leaves the bus callback.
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
  // The signal must carry exactly one boolean; a signal of any other shape is dropped.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  // Each subscription uses the same string as sender and interface, so iface names the well-known
  // bus name whose owner must have sent the signal.
  if (!fromOwnerOf(conn, sender, iface)) return;
  gboolean active = FALSE;
  g_variant_get(params, "(b)", &active);
  tell(active != FALSE);
}

void onSession(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant*, gpointer) {
  if (!fromOwnerOf(conn, sender, kLogindName)) return;
  // Only Lock and Unlock are subscribed, so any member other than "Lock" means unlocked.
  tell(std::string(member) == "Lock");
}

GDBusConnection* open(const std::string& address, GCancellable* cancel, const char* which) {
  std::string why;
  GDBusConnection* conn = openBus(address, cancel, why);
  // A null connection with an empty reason is passed on without a log line.
  if (!conn && !why.empty()) logf("lock notices: no %s bus (%s)", which, why.c_str());
  return conn;
}

// Our own session's object at logind; empty when logind does not know us.
std::string ourSession(GDBusConnection* sys) {
  GVariant* r = g_dbus_connection_call_sync(sys, kLogindName, kLogindPath, kManagerIface, "GetSessionByPID",
                                            g_variant_new("(u)", static_cast<guint32>(getpid())),
                                            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                            nullptr);
  // A failed or timed-out call yields an empty path, and run then subscribes to nothing on the
  // system bus.
  if (!r) return {};
  const gchar* path = nullptr;
  // The "&o" format borrows the string from r, so it is copied into out before r is released.
  g_variant_get(r, "(&o)", &path);
  std::string out = path ? path : "";
  g_variant_unref(r);
  return out;
}

void run(GCancellable* cancel, const std::function<void()>& runLoop) {
  GDBusConnection* session = open(sessionBusAddress(), cancel, "session");
  GDBusConnection* system = open(systemBusAddress(), cancel, "system");
  // An id of zero means that nothing was subscribed, and close skips it.
  guint saverIds[2] = {}, sessionIds[2] = {};
  if (session) {
    for (int i = 0; i < 2; ++i)
      saverIds[i] = g_dbus_connection_signal_subscribe(session, kSaverNames[i], kSaverNames[i], kActiveChanged, nullptr,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSaver, nullptr, nullptr);
  }
  if (system) {
    const std::string path = ourSession(system);
    if (!path.empty()) {
      // The object-path filter keeps out the Lock and Unlock signals of other users' sessions.
      sessionIds[0] = g_dbus_connection_signal_subscribe(system, kLogindName, kSessionIface, "Lock", path.c_str(), nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, onSession, nullptr, nullptr);
      sessionIds[1] = g_dbus_connection_signal_subscribe(system, kLogindName, kSessionIface, "Unlock", path.c_str(), nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, onSession, nullptr, nullptr);
    }
  }
  // With neither bus open there is nothing to hear, so run returns at once without running the
  // loop.
  if (session || system) runLoop();
  // Each subscription is removed before its connection is closed and its reference dropped.
  auto close = [](GDBusConnection* c, const guint (&ids)[2]) {
    if (!c) return;
    for (guint id : ids)
      if (id) g_dbus_connection_signal_unsubscribe(c, id);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  };
  close(session, saverIds);
  close(system, sessionIds);
}

}  // namespace

void startLockWatch(std::function<void(bool)> onLock) {
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> lk(w.mu);
    // The handler is in place before the thread starts, so the first signal already finds it.
    w.onLock = std::move(onLock);
  }
  w.thread.start("lock notices", run);
}

void stopLockWatch() {
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> lk(w.mu);
    // Cleared first, so any tell that reads the handler after this point finds none.
    w.onLock = nullptr;
  }
  w.thread.stop();
}

std::int64_t inputIdleMs() {
  // Under XWayland the server counts only the input X clients are given: a
  // user typing into a Wayland window would look idle. Better not to know.
  if (desktopSession() == "wayland") return -1;
  // The -1 given to with is the fallback answer; the lambda itself also answers -1 when the
  // extension or the query fails.
  return x11::sharedConnection().with(std::int64_t{-1}, [](Display* d) -> std::int64_t {
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(d, &event, &error)) return -1;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return -1;
    std::int64_t ms = -1;
    // The extension's idle field is in milliseconds; a failed query leaves ms at -1, and info is
    // freed either way.
    if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) ms = static_cast<std::int64_t>(info->idle);
    XFree(info);
    return ms;
  });
}

}  // namespace dp
