#pragma once
// What the desktop's D-Bus notices (the sleep and the lock) share: a thread
// with a GMainContext of its own, so nothing it hears waits for GTK's loop or
// runs on it, and connections of its own that never start a bus on demand.
#include <gio/gio.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dp {

class BusWatchThread {
 public:
  // The thread runs `body` with its context as the thread default: the body
  // opens its connections and subscribes (on `cancel`), calls `runLoop()`,
  // which returns at stop(), and closes what it opened. What the closing
  // queued goes with the context. False (logged under `what`) when no
  // thread could be made; a second start while one runs does nothing.
  using Body = std::function<void(GCancellable* cancel, const std::function<void()>& runLoop)>;
  bool start(const char* what, Body body);
  // Cancels what is under way, ends the loop from within its own context (a
  // quit before the loop began to run would be lost) and joins the thread.
  // Must not be called with a lock the body's callbacks take.
  void stop();

 private:
  std::mutex mu_;
  bool running_ = false;  // a thread was started and not yet joined
  std::thread thread_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GCancellable* cancel_ = nullptr;
};

// The system bus's address: $DBUS_SYSTEM_BUS_ADDRESS, else the usual socket.
std::string systemBusAddress();

// A message-bus connection of our own to `address`; null (with the reason in
// `why`) when there is none. No address, or a cancelled open, leaves `why`
// empty.
GDBusConnection* openBus(const std::string& address, GCancellable* cancel, std::string& why);

// The bus delivers a signal sent to us by name whatever our match rule says,
// so the sender is checked against the name's owner as the bus tells it.
bool fromOwnerOf(GDBusConnection* conn, const gchar* sender, const char* name);

}  // namespace dp
