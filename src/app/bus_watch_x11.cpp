/*
 * Runs a thread with a GLib main context of its own for bus watchers, and opens and checks their
 * bus connections. start makes the context, loop and cancellable and hands the body a runLoop that
 * blocks in the loop unless already cancelled. stop cancels, posts a quit onto that context, joins
 * the thread, then drops all three references.
 */
#include "app/bus_watch_x11.h"

#include <cstdlib>
#include <exception>

#include "base/log.h"

namespace dp {

namespace {

constexpr char kSystemBusDefault[] = "unix:path=/run/dbus/system_bus_socket";
// Milliseconds to wait for GetNameOwner; a timeout or error counts as not the owner.
constexpr int kOwnerCallTimeoutMs = 1000;

gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

bool BusWatchThread::start(const char* what, Body body) {
  std::lock_guard<std::mutex> lk(mu_);
  // A second start leaves the running thread as it is and drops the new body.
  if (running_) return true;
  ctx_ = g_main_context_new();
  loop_ = g_main_loop_new(ctx_, FALSE);
  cancel_ = g_cancellable_new();
  try {
    thread_ = std::thread([ctx = ctx_, loop = loop_, cancel = cancel_, body = std::move(body)] {
      g_main_context_push_thread_default(ctx);
      body(cancel, [&] {
        // Already cancelled means stop has begun, so runLoop returns at once instead of entering
        // the loop.
        if (!g_cancellable_is_cancelled(cancel)) g_main_loop_run(loop);
      });
      // Dispatches, without blocking, whatever the body's closing queued, until nothing is
      // pending.
      while (g_main_context_iteration(ctx, FALSE)) {
      }
      g_main_context_pop_thread_default(ctx);
    });
    running_ = true;
    return true;
  } catch (const std::exception& e) {
    // Thread creation failed: the three objects are released and nulled so a later start can try
    // again.
    logf("%s unavailable: %s", what, e.what());
    g_object_unref(cancel_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
    cancel_ = nullptr;
    loop_ = nullptr;
    ctx_ = nullptr;
    return false;
  }
}

void BusWatchThread::stop() {
  std::thread t;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!running_) return;
    running_ = false;
    // Moved out and running_ cleared under the lock, so a second stop returns early and the join
    // runs without holding mu_.
    t = std::move(thread_);
    std::swap(ctx, ctx_);
    std::swap(loop, loop_);
    std::swap(cancel, cancel_);
  }
  g_cancellable_cancel(cancel);
  // Quits from within the thread's own context; a quit issued before g_main_loop_run began would
  // be lost.
  GSource* s = g_idle_source_new();
  g_source_set_callback(s, quitLoop, loop, nullptr);
  g_source_attach(s, ctx);
  g_source_unref(s);
  t.join();
  g_object_unref(cancel);
  g_main_loop_unref(loop);
  g_main_context_unref(ctx);
}

std::string systemBusAddress() {
  const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return given && *given ? given : kSystemBusDefault;
}

GDBusConnection* openBus(const std::string& address, GCancellable* cancel, std::string& why) {
  why.clear();
  if (address.empty()) return nullptr;
  GError* err = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancel, &err);
  if (!conn && !g_cancellable_is_cancelled(cancel)) why = err ? err->message : "unknown";
  if (err) g_error_free(err);
  return conn;
}

bool fromOwnerOf(GDBusConnection* conn, const gchar* sender, const char* name) {
  if (!sender) return false;
  GVariant* owner = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kOwnerCallTimeoutMs,
                                                nullptr, nullptr);
  if (!owner) return false;
  const gchar* unique = nullptr;
  // "&s" borrows the string from the variant, so it is compared before the unref.
  g_variant_get(owner, "(&s)", &unique);
  const bool same = unique && std::string(unique) == sender;
  g_variant_unref(owner);
  return same;
}

}  // namespace dp
