/*
 * Listens for logind's PrepareForSleep on the system bus and passes its flag to the handler that
 * startSleepWatch stored. run opens the connection and subscribes. It stays in the loop it is
 * handed until that loop returns, then unsubscribes and closes. onSignal checks the signal's
 * payload and sender, copies the handler under the lock and calls the copy with the lock released.
 */
#include "app/sleep_watch.h"

#include <exception>
#include <mutex>
#include <string>

#include "app/bus_watch_x11.h"
#include "base/log.h"

namespace dp {

namespace {

constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManagerIface[] = "org.freedesktop.login1.Manager";
constexpr char kPrepareForSleep[] = "PrepareForSleep";

struct Watch {
  std::mutex mu;
  std::function<void(bool)> onSleep;  // guarded by mu
  BusWatchThread thread;
};

Watch& watch() {
  static Watch w;
  return w;
}

void onSignal(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar*,
              GVariant* params, gpointer) {
  // A body that is not a single boolean is dropped before g_variant_get, which must be given a
  // format the value really has.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  if (!fromOwnerOf(conn, sender, kLogindName)) return;
  gboolean going = FALSE;
  g_variant_get(params, "(b)", &going);
  // Copied under the lock and called outside it, so a slow handler does not hold the lock. A
  // handler that calls startSleepWatch or stopSleepWatch does not deadlock on it either.
  std::function<void(bool)> handler;
  {
    std::lock_guard<std::mutex> lk(watch().mu);
    handler = watch().onSleep;
  }
  // No exception travels back into GLib's C dispatch; it is logged and the signal is finished.
  try {
    if (handler) handler(going != FALSE);
  } catch (const std::exception& e) {
    logf("panic in the sleep notice: %s", e.what());
  } catch (...) {
    logf("panic in the sleep notice: %s", "unknown fault");
  }
}

void run(GCancellable* cancel, const std::function<void()>& runLoop) {
  // The system bus's own address; it is never started on demand.
  std::string why;
  GDBusConnection* conn = openBus(systemBusAddress(), cancel, why);
  if (!conn) {
    // Nothing is logged when openBus leaves no reason.
    if (!why.empty()) logf("sleep notices unavailable (no system bus: %s); a sleep is noticed after the wake", why.c_str());
    return;
  }
  // Only logind's own name is heard; this connection asks for nothing else.
  const guint id = g_dbus_connection_signal_subscribe(conn, kLogindName, kManagerIface, kPrepareForSleep,
                                                      kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                                      nullptr, nullptr);
  // The subscription lasts as long as this loop runs. After it returns, the subscription is
  // removed first, then the connection is closed and released.
  runLoop();
  g_dbus_connection_signal_unsubscribe(conn, id);
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
}

}  // namespace

void startSleepWatch(std::function<void(bool)> onSleep) {
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> lk(w.mu);
    // Set under the lock, so onSignal copies either the old handler or the new one, never one
    // being written.
    w.onSleep = std::move(onSleep);
  }
  w.thread.start("sleep notices", run);
}

void stopSleepWatch() {
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> lk(w.mu);
    // Cleared before the thread stops, so a signal that comes in meanwhile finds no handler.
    w.onSleep = nullptr;
  }
  w.thread.stop();
}

}  // namespace dp
