// A private message bus for the Linux tests that talk D-Bus, started and
// ended by its process id, and a connection to it.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace dp {

// A private message bus, started and ended by its process id.
class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = "--print-address=" + std::to_string(fds[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[512];
    std::string line;
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0) line.append(buf, n);
    close(fds[0]);
    address = line.substr(0, line.find('\n'));
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string address;

 private:
  pid_t pid_ = -1;
};

inline GDBusConnection* connect(const std::string& address) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
}

// A panel's side of the notification area: a StatusNotifierWatcher that
// records the items that register with it. It answers on the main context of
// the thread that made it, so a test spins that context while it waits.
struct Watcher {
  GDBusConnection* bus = nullptr;
  guint object = 0;
  std::vector<std::string> items;
  static constexpr const char* kXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
</interface></node>)xml";

  explicit Watcher(const std::string& address) {
    bus = connect(address);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vt = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
           GDBusMethodInvocation* inv, gpointer self) {
          const gchar* s = nullptr;
          g_variant_get(params, "(&s)", &s);
          static_cast<Watcher*>(self)->items.push_back(s);
          g_dbus_method_invocation_return_value(inv, nullptr);
        },
        nullptr, nullptr, {}};
    object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vt, this,
                                               nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  ~Watcher() {
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};

// The notices a watch told, in order (true: going to sleep, locked), for a
// test to wait on from another thread.
struct Heard {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<bool> notices;
  void add(bool on) {
    std::lock_guard<std::mutex> lk(mu);
    notices.push_back(on);
    cv.notify_all();
  }
  std::vector<bool> now() {
    std::lock_guard<std::mutex> lk(mu);
    return notices;
  }
  bool waitFor(std::size_t n, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, bound, [&] { return notices.size() >= n; });
  }
};

}  // namespace dp

