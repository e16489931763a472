#include "app/sleep_watch.h"

#include <gio/gio.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"

namespace dp {

namespace {

constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManagerIface[] = "org.freedesktop.login1.Manager";
constexpr char kPrepareForSleep[] = "PrepareForSleep";
constexpr char kSystemBusDefault[] = "unix:path=/run/dbus/system_bus_socket";
constexpr int kOwnerCallTimeoutMs = 1000;

struct Watch {
  std::mutex mu;
  std::function<void(bool)> onSleep;  // guarded by mu
  bool running = false;               // a thread was started and not yet joined
  std::thread thread;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
};

Watch& watch() {
  static Watch w;
  return w;
}

// The bus delivers a signal sent to us by name whatever our match rule says,
// so the sender is checked against the name's owner as the bus tells it.
bool fromLogind(GDBusConnection* conn, const gchar* sender) {
  if (!sender) return false;
  GVariant* owner = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", kLogindName), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, kOwnerCallTimeoutMs, nullptr, nullptr);
  if (!owner) return false;
  const gchar* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  const bool same = unique && std::string(unique) == sender;
  g_variant_unref(owner);
  return same;
}

void onSignal(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar*,
              GVariant* params, gpointer) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  if (!fromLogind(conn, sender)) return;
  gboolean going = FALSE;
  g_variant_get(params, "(b)", &going);
  std::function<void(bool)> handler;
  {
    std::lock_guard<std::mutex> lk(watch().mu);
    handler = watch().onSleep;
  }
  try {
    if (handler) handler(going != FALSE);
  } catch (const std::exception& e) {
    logf("panic in the sleep notice: %s", e.what());
  } catch (...) {
    logf("panic in the sleep notice: %s", "unknown fault");
  }
}

void run(GMainContext* ctx, GMainLoop* loop, GCancellable* cancel) {
  g_main_context_push_thread_default(ctx);
  // The system bus's own address; it is never started on demand.
  const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string address = given && *given ? given : kSystemBusDefault;
  GError* err = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancel, &err);
  if (!conn) {
    if (!g_cancellable_is_cancelled(cancel))
      logf("sleep notices unavailable (no system bus: %s); a sleep is noticed after the wake",
           err ? err->message : "unknown");
    if (err) g_error_free(err);
    g_main_context_pop_thread_default(ctx);
    return;
  }
  // Only logind's own name is heard; this connection asks for nothing else.
  const guint id = g_dbus_connection_signal_subscribe(conn, kLogindName, kManagerIface, kPrepareForSleep,
                                                      kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                                      nullptr, nullptr);
  if (!g_cancellable_is_cancelled(cancel)) g_main_loop_run(loop);
  g_dbus_connection_signal_unsubscribe(conn, id);
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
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

void startSleepWatch(std::function<void(bool)> onSleep) {
  Watch& w = watch();
  std::lock_guard<std::mutex> lk(w.mu);
  w.onSleep = std::move(onSleep);
  if (w.running) return;
  w.ctx = g_main_context_new();
  w.loop = g_main_loop_new(w.ctx, FALSE);
  w.cancel = g_cancellable_new();
  try {
    w.thread = std::thread(run, w.ctx, w.loop, w.cancel);
    w.running = true;
  } catch (const std::exception& e) {
    logf("sleep notices unavailable: %s", e.what());
    g_object_unref(w.cancel);
    g_main_loop_unref(w.loop);
    g_main_context_unref(w.ctx);
    w.cancel = nullptr;
    w.loop = nullptr;
    w.ctx = nullptr;
  }
}

void stopSleepWatch() {
  Watch& w = watch();
  std::thread t;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  {
    std::lock_guard<std::mutex> lk(w.mu);
    w.onSleep = nullptr;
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

}  // namespace dp
