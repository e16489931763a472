// logind's sleep notice, against a bus of the test's own standing in for the
// system bus: a peer that owns logind's name is heard, going to sleep and
// waking; a peer that does not (broadcast or sent to us by name) is not; and
// nothing is heard once the watch has stopped.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "private_bus.h"
#include "app/sleep_watch.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

GVariant* busCall(GDBusConnection* c, const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

void emit(GDBusConnection* c, bool going, const char* to = nullptr) {
  g_dbus_connection_emit_signal(c, to, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", g_variant_new("(b)", going ? TRUE : FALSE), nullptr);
  g_dbus_connection_flush_sync(c, nullptr, nullptr);
}

TEST(SleepWatch, HearsLogindAloneAndNothingOnceStopped) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
  GDBusConnection* logind = connect(bus.address);
  GDBusConnection* other = connect(bus.address);
  ASSERT_TRUE(logind && other);
  GVariant* r = busCall(logind, "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u));
  ASSERT_TRUE(r);
  g_variant_unref(r);

  Heard heard;
  startSleepWatch([&heard](bool going) { heard.add(going); });
  // The watch subscribes on its own thread: say it until it is heard.
  for (int i = 0; i < 50 && heard.now().empty(); ++i) {
    emit(logind, true);
    heard.waitFor(1, 100ms);
  }
  ASSERT_FALSE(heard.now().empty()) << "logind's notice was never heard";
  ASSERT_TRUE(heard.now().back());
  const std::size_t before = heard.now().size();

  // Another peer, broadcasting and sending to every other name on the bus.
  emit(other, false);
  GVariant* names = busCall(other, "ListNames", nullptr);
  ASSERT_TRUE(names);
  GVariantIter* it = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &it);
  while (g_variant_iter_loop(it, "&s", &name)) {
    if (name[0] == ':') emit(other, false, name);
  }
  g_variant_iter_free(it);
  g_variant_unref(names);
  // logind wakes the machine: the next notice heard is this one.
  emit(logind, false);
  ASSERT_TRUE(heard.waitFor(before + 1, 5s));
  std::this_thread::sleep_for(200ms);
  const std::vector<bool> got = heard.now();
  ASSERT_EQ(got.size(), before + 1) << "another peer's notice was heard";
  EXPECT_FALSE(got.back());

  stopSleepWatch();
  emit(logind, true);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(heard.now().size(), before + 1) << "heard after the watch stopped";
  g_object_unref(other);
  g_object_unref(logind);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace dp
