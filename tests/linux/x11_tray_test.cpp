// The Linux notification icon against a StatusNotifierWatcher of the test's
// own on a private session bus: registration (also when the watcher comes
// after the icon), what a panel reads (title, tooltip, pixmaps, menu over
// com.canonical.dbusmenu), a click in the menu reaching the program, the
// signals on a change, and the icon gone at stop.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "private_bus.h"
#include "app/tray_x11.h"
#include "unit/app_fakes.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

// Runs the test thread's main context until `done` or the bound.
template <typename F>
bool spinUntil(F done, std::chrono::milliseconds bound = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Commands {
  std::mutex mu;
  std::vector<TrayCommand> got;
  void add(TrayCommand c) {
    std::lock_guard<std::mutex> lk(mu);
    got.push_back(c);
  }
  std::vector<TrayCommand> now() {
    std::lock_guard<std::mutex> lk(mu);
    return got;
  }
};

GVariant* call(GDBusConnection* c, const std::string& dest, const char* path, const char* iface, const char* method,
               GVariant* args) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(c, dest.c_str(), path, iface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!r) {
    ADD_FAILURE() << method << ": " << (err ? err->message : "?");
    if (err) g_error_free(err);
  }
  return r;
}

GVariant* property(GDBusConnection* c, const std::string& dest, const char* name) {
  GVariant* r = call(c, dest, SniTray::kItemPath, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!r) return nullptr;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

std::string tooltip(GDBusConnection* c, const std::string& dest) {
  GVariant* v = property(c, dest, "ToolTip");
  if (!v) return "?";
  const gchar* title = nullptr;
  const gchar* text = nullptr;
  g_variant_get(v, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &text);
  std::string out = std::string(title) + " | " + text;
  g_variant_unref(v);
  return out;
}

// The menu's entries as a panel shows them: label, or "-" for a separator,
// with "(off)" and "[x]".
std::vector<std::string> menu(GDBusConnection* c, const std::string& dest, unsigned* revision = nullptr) {
  std::vector<std::string> out;
  GVariant* r = call(c, dest, SniTray::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!r) return out;
  guint32 rev = 0;
  GVariant* root = nullptr;
  g_variant_get(r, "(u@(ia{sv}av))", &rev, &root);
  if (revision) *revision = rev;
  GVariant* kids = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(kids); ++i) {
    GVariant* boxed = g_variant_get_child_value(kids, i);
    GVariant* item = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(item, "(i@a{sv}@av)", &id, &props, nullptr);
    const gchar* type = nullptr;
    const gchar* label = nullptr;
    gboolean enabled = TRUE;
    gint32 toggle = 0;
    std::string e;
    if (g_variant_lookup(props, "type", "&s", &type) && g_strcmp0(type, "separator") == 0) {
      e = "-";
    } else {
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "enabled", "b", &enabled);
      g_variant_lookup(props, "toggle-state", "i", &toggle);
      e = std::to_string(id) + " " + (label ? label : "?") + (enabled ? "" : " (off)") + (toggle ? " [x]" : "");
    }
    out.push_back(e);
    g_variant_unref(props);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(kids);
  g_variant_unref(root);
  g_variant_unref(r);
  return out;
}

bool hasOwner(GDBusConnection* c, const std::string& name) {
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean has = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
  }
  return has;
}

TrayLook focusLook(bool dimming) {
  TrayLook l;
  l.kind = TrayKind::focus;
  l.tip = "Focus \u00b7 12 min left";
  l.running = true;
  l.idle = false;
  l.dimming = dimming;
  return l;
}

TEST(StatusNotifierItem, RegistersServesItsMenuAndHandsClicksToTheProgram) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
  GDBusConnection* panel = connect(bus.address);
  ASSERT_TRUE(panel);

  // No watcher yet (the panel starts after the program at login).
  Commands commands;
  SniTray tray;
  ASSERT_TRUE(tray.start(TrayLook{}, [&](TrayCommand c) { commands.add(c); }));
  const std::string name = tray.busName();
  ASSERT_EQ(name, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");
  EXPECT_TRUE(hasOwner(panel, name));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(tray.registered());

  Watcher watcher(bus.address);
  ASSERT_TRUE(spinUntil([&] { return !watcher.items.empty(); })) << "never registered";
  EXPECT_EQ(watcher.items, std::vector<std::string>{name});
  EXPECT_TRUE(spinUntil([&] { return tray.registered(); }));

  // What the panel reads.
  GVariant* v = property(panel, name, "Title");
  ASSERT_TRUE(v);
  EXPECT_STREQ(g_variant_get_string(v, nullptr), "DuskPane");
  g_variant_unref(v);
  v = property(panel, name, "Menu");
  ASSERT_TRUE(v);
  EXPECT_STREQ(g_variant_get_string(v, nullptr), SniTray::kMenuPath);
  g_variant_unref(v);
  v = property(panel, name, "IconPixmap");
  ASSERT_TRUE(v);
  ASSERT_GT(g_variant_n_children(v), 0u);
  for (gsize i = 0; i < g_variant_n_children(v); ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(v, i, "(ii@ay)", &w, &h, &bytes);
    EXPECT_EQ(w, h);
    EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(w * h * 4));
    // The idle ring: its centre is clear (alpha first, network order).
    gsize n = 0;
    const auto* px = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
    EXPECT_EQ(px[(static_cast<gsize>(h / 2) * w + w / 2) * 4], 0);
    g_variant_unref(bytes);
  }
  g_variant_unref(v);
  EXPECT_EQ(tooltip(panel, name), "DuskPane | DuskPane");
  unsigned rev1 = 0;
  EXPECT_EQ(menu(panel, name, &rev1),
            (std::vector<std::string>{"1 Start", "2 Stop (off)", "3 Dimming", "-", "4 Show card", "5 Quit"}));

  // Clicks: the menu's Start, the item's own activation (Show card).
  GVariant* r = call(panel, name, SniTray::kMenuPath, "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);
  r = call(panel, name, SniTray::kMenuPath, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", 5, "hovered", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);
  r = call(panel, name, SniTray::kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10));
  if (r) g_variant_unref(r);
  EXPECT_TRUE(spinUntil([&] { return commands.now().size() >= 2; }));
  EXPECT_EQ(commands.now(), (std::vector<TrayCommand>{TrayCommand::startPause, TrayCommand::show}));

  // A change: the panel is told, and reads the new look.
  std::vector<std::string> heard;
  const guint sub = g_dbus_connection_signal_subscribe(
      panel, name.c_str(), nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*, gpointer p) {
        static_cast<std::vector<std::string>*>(p)->push_back(signal);
      },
      &heard, nullptr);
  tray.update(focusLook(true));
  ASSERT_TRUE(spinUntil([&] { return heard.size() >= 3; })) << heard.size();
  EXPECT_EQ(heard, (std::vector<std::string>{"NewIcon", "NewToolTip", "LayoutUpdated"}));
  EXPECT_EQ(tooltip(panel, name), "DuskPane | Focus \u00b7 12 min left");
  unsigned rev2 = 0;
  EXPECT_EQ(menu(panel, name, &rev2),
            (std::vector<std::string>{"1 Pause", "2 Stop", "3 Dimming [x]", "-", "4 Show card", "5 Quit"}));
  EXPECT_GT(rev2, rev1);
  // The same look again: no signal.
  heard.clear();
  tray.update(focusLook(true));
  spinUntil([] { return false; }, 200ms);
  EXPECT_TRUE(heard.empty());
  g_dbus_connection_signal_unsubscribe(panel, sub);

  tray.stop();
  EXPECT_FALSE(hasOwner(panel, name));
  tray.stop();
  g_dbus_connection_close_sync(panel, nullptr, nullptr);
  g_object_unref(panel);
}

TEST(StatusNotifierItem, WithoutASessionBusTheProgramRunsAsBefore) {
  // No bus to be had, and one GIO would start through an outside program:
  // neither is tried, and nothing is left running.
  for (const char* address : {"unix:path=/nonexistent/dp-no-bus", "autolaunch:"}) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    SniTray tray;
    EXPECT_FALSE(tray.start(TrayLook{}, [](TrayCommand) {})) << address;
    tray.update(focusLook(false));
    tray.stop();
  }
}

TEST(StatusNotifierItem, AStartAtLoginGoesToTheIconOnlyOnceAPanelHasIt) {
  // The program as the session starts it, with "start in the notification
  // area" on: with a panel's watcher on the bus the card is hidden once the
  // item is registered; with none the card stays, the wait over.
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
  for (bool panel : {true, false}) {
    SCOPED_TRACE(panel ? "a panel" : "no panel");
    std::unique_ptr<Watcher> watcher;
    if (panel) watcher = std::make_unique<Watcher>(bus.address);
    fake::Rig r(false);
    SniTray tray;
    r.app.tray = &tray;
    r.app.atLogin = true;
    r.app.timing.tick = 20ms;
    r.app.timing.trayWait = 1500ms;
    r.app.SetStartInTray(true);
    r.app.startup(r.shell);
    auto hides = [&] {
      const auto calls = r.shell.callsNow();
      return std::count(calls.begin(), calls.end(), "hide");
    };
    if (panel) {
      // The watcher answers on this thread's context: spun here.
      ASSERT_TRUE(spinUntil([&] { return hides() > 0; }, 5000ms)) << "the card was never hidden";
      EXPECT_TRUE(tray.registered());
      EXPECT_EQ(watcher->items, std::vector<std::string>{tray.busName()});
    } else {
      // Past the wait, and a moment more: nothing hid the card.
      spinUntil([] { return false; }, 2000ms);
      EXPECT_EQ(hides(), 0);
      EXPECT_FALSE(tray.registered());
    }
    r.app.shutdown();
    r.app.tray = nullptr;
    r.app.SetStartInTray(false);
  }
}

}  // namespace
}  // namespace dp
