/*
 * Publishes the program's notification icon as a StatusNotifierItem with a dbusmenu menu, over a
 * private session-bus connection that runs on its own thread and GLib main context. start picks a
 * bus address, launches run, and waits up to two seconds for run to report whether both objects
 * registered; run then watches the watcher name and registers with each watcher that appears.
 * update stores the new look under mu_, raises the menu revision when the entries differ, and
 * hands the old and new looks to the tray thread, where announce emits only the signals that
 * apply. Panel calls reach itemCall, itemProperty, menuCall and menuProperty through static
 * trampolines; stop quits the loop and waits for run's teardown.
 */
#include "app/tray_x11.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <exception>
#include <utility>

#include "base/log.h"

namespace dp {

namespace {

// Used as bus name and as interface name, both for the watch and for the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
// Both waits are upper bounds; stop and start go on without the thread once they pass.
constexpr auto kStopWait = std::chrono::seconds(2);
constexpr auto kStartWait = std::chrono::seconds(2);

}  // namespace

// Splits the variable on ';', drops empty and "autolaunch:" entries, and joins the rest again.
// Example: "unix:path=/run/a;autolaunch:;tcp:host=x" gives "unix:path=/run/a;tcp:host=x". A set
// variable whose entries are all autolaunch yields empty, with no fallback to the runtime
// directory.
std::string sessionBusAddress() {
  std::string out;
  if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) {
    const std::string list = given;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = list.find(';', start);
      const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // rfind from position 0 is a prefix test; the separator is added only between kept entries.
      if (!entry.empty() && entry.rfind("autolaunch:", 0) != 0) out += (out.empty() ? "" : ";") + entry;
      if (end == std::string::npos) return out;
      start = end + 1;
    }
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string path = std::string(runtime) + "/bus";
  struct stat st{};
  // lstat does not follow a symlink, so only a real socket at that path is accepted.
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  // The path is escaped because characters such as ';' or ',' are special inside a D-Bus address.
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  out = std::string("unix:path=") + escaped;
  g_free(escaped);
  return out;
}

namespace {

// Parsed in run; interfaces[0] is the only interface in each document. Every property is
// read-only, matching the vtables, which have no setter.
constexpr const char* kItemXml = R"xml(<node><interface name="org.kde.StatusNotifierItem">
<property name="Category" type="s" access="read"/><property name="Id" type="s" access="read"/>
<property name="Title" type="s" access="read"/><property name="Status" type="s" access="read"/>
<property name="WindowId" type="i" access="read"/><property name="IconName" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/><property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/><property name="Menu" type="o" access="read"/>
<method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
<signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
<signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface></node>)xml";

constexpr const char* kMenuXml = R"xml(<node><interface name="com.canonical.dbusmenu">
<property name="Version" type="u" access="read"/><property name="TextDirection" type="s" access="read"/>
<property name="Status" type="s" access="read"/><property name="IconThemePath" type="as" access="read"/>
<method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
<arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/>
<arg type="(ia{sv}av)" name="layout" direction="out"/></method>
<method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
<arg type="a(ia{sv})" name="properties" direction="out"/></method>
<method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
<arg type="v" name="value" direction="out"/></method>
<method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
<arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
<method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
<method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
<method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
<arg type="ai" name="idErrors" direction="out"/></method>
<signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ia{s})" name="removedProps"/></signal>
<signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
<signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
</interface></node>)xml";

// Icon sizes offered; the panel picks the nearest.
constexpr int kPixmapSizes[] = {16, 22, 32, 48};

// Builds one (width, height, bytes) entry per offered size. Each 32-bit pixel is written high byte
// first, so the byte array is four times the pixel count.
GVariant* pixmaps(TrayKind kind) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (int size : kPixmapSizes) {
    const std::vector<std::uint32_t> px = trayIconPixels(kind, size);
    // ARGB32 in network byte order.
    std::string bytes;
    bytes.reserve(px.size() * 4);
    for (std::uint32_t p : px) {
      bytes += static_cast<char>(p >> 24);
      bytes += static_cast<char>(p >> 16);
      bytes += static_cast<char>(p >> 8);
      bytes += static_cast<char>(p);
    }
    // The bytes are copied into the floating variant, so the local string may go out of scope; the
    // builder takes ownership through "@ay".
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", size, size, data);
  }
  return g_variant_builder_end(&b);
}

// One menu entry's properties.
GVariant* itemProps(const TrayMenuItem& item) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // An id of 0 marks a separator, which carries only its type and no label.
  if (item.id == 0) {
    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(item.text.c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
    // Only the dim entry is a checkmark toggle; the state is sent as 1 or 0.
    if (item.id == kTrayMenuDim) {
      g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
    }
  }
  return g_variant_builder_end(&b);
}

// The separator's 0 is mapped to kSeparatorId because id 0 is the menu root in layout; every id
// lookup in menuCall goes through this mapping, so requests name the separator by kSeparatorId.
int menuIdOf(const TrayMenuItem& item) { return item.id == 0 ? SniTray::kSeparatorId : item.id; }

// Builds a flat menu: root 0 shown as a submenu, and each entry a leaf with an empty children
// array. GetLayout sends this whole tree whatever parent and depth were asked for.
GVariant* layout(const TrayLook& look) {
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  for (const TrayMenuItem& item : trayMenu(look)) {
    GVariant* child = g_variant_new("(i@a{sv}@av)", menuIdOf(item), itemProps(item), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    g_variant_builder_add(&kids, "v", child);
  }
  GVariantBuilder root;
  g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
  // Passing the builders by pointer ends them into the new tuple.
  return g_variant_new("(ia{sv}av)", 0, &root, &kids);
}

// Each trampoline casts the user data registered in run back to the SniTray and forwards only the
// member or property name and the arguments.
void onItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                GDBusMethodInvocation* inv, gpointer self) {
  static_cast<SniTray*>(self)->itemCall(method, params, inv);
}
GVariant* onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                         gpointer self) {
  return static_cast<SniTray*>(self)->itemProperty(name);
}
void onMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                GDBusMethodInvocation* inv, gpointer self) {
  static_cast<SniTray*>(self)->menuCall(method, params, inv);
}
GVariant* onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                         gpointer self) {
  return static_cast<SniTray*>(self)->menuProperty(name);
}

// No set_property handler: properties can be read but not written over the bus.
const GDBusInterfaceVTable kItemVtable = {onItemCall, onItemProperty, nullptr, {}};
const GDBusInterfaceVTable kMenuVtable = {onMenuCall, onMenuProperty, nullptr, {}};

}  // namespace

// Stopping here keeps the thread from outliving the object it calls into.
SniTray::~SniTray() { stop(); }

TrayLook SniTray::look() {
  std::lock_guard<std::mutex> lk(mu_);
  return look_;
}

std::string SniTray::busName() const {
  std::lock_guard<std::mutex> lk(mu_);
  return busName_;
}

bool SniTray::start(const TrayLook& look, std::function<void(TrayCommand)> onCommand) {
  // A second start while the thread runs keeps the first look and callback.
  if (thread_.joinable()) return true;
  const std::string address = sessionBusAddress();
  if (address.empty()) {
    logf("tray: no session bus; no notification icon");
    return false;
  }
  // Set before the thread is created, so the tray thread sees it without taking the lock.
  onCommand_ = std::move(onCommand);
  {
    std::lock_guard<std::mutex> lk(mu_);
    look_ = look;
    // Cleared so a start after a stop waits for the new run's report, not the old one.
    ready_ = ok_ = ended_ = false;
  }
  thread_ = std::thread([this, address] { run(address); });
  // A bus that takes the connection and then says nothing must not hold
  // the card's start: the icon then comes whenever the bus answers.
  std::unique_lock<std::mutex> lk(mu_);
  // On timeout the thread keeps running and may still publish the item later; only the return
  // value says false.
  if (!cv_.wait_for(lk, kStartWait, [this] { return ready_; })) {
    logf("tray: the session bus does not answer yet");
    return false;
  }
  // True only when both objects were registered on a reachable bus.
  return ok_;
}

void SniTray::run(std::string address) {
  // A context pushed as thread default makes GDBus dispatch object calls and the name watch on
  // this thread, away from the card's GTK main context.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GError* err = nullptr;
  // These flags make GDBus authenticate and greet the bus as a message bus client rather than as a
  // direct peer.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &err);
  bool ok = false;
  guint itemId = 0, menuId = 0, watchId = 0;
  // Parsed whether or not the bus is reachable, and freed at the end in both cases.
  GDBusNodeInfo* itemInfo = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  GDBusNodeInfo* menuInfo = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  std::string name;
  if (!bus) {
    logf("tray: cannot reach the session bus (%s); no notification icon", err ? err->message : "unknown");
    if (err) g_clear_error(&err);
  } else {
    itemId = g_dbus_connection_register_object(bus, kItemPath, itemInfo->interfaces[0], &kItemVtable, this,
                                               nullptr, nullptr);
    menuId = g_dbus_connection_register_object(bus, kMenuPath, menuInfo->interfaces[0], &kMenuVtable, this,
                                               nullptr, nullptr);
    // One name per process, e.g. pid 4242 gives "org.kde.StatusNotifierItem-4242-1". The
    // RequestName reply is dropped; ok rests only on the two registrations.
    name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
    ok = itemId && menuId;
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    context_ = context;
    loop_ = loop;
    bus_ = bus;
    busName_ = name;
    ok_ = ok;
    ready_ = true;
  }
  cv_.notify_all();
  if (ok) {
    // A panel that comes (or comes back) later is told about the item then.
    watchId = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<SniTray*>(self)->registerWithWatcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<SniTray*>(self)->watcherGone(); }, this,
        nullptr);
    // Blocks until stop quits the loop; the flush then sends queued replies and signals before the
    // connection closes.
    g_main_loop_run(loop);
    g_bus_unwatch_name(watchId);
    g_dbus_connection_unregister_object(bus, itemId);
    g_dbus_connection_unregister_object(bus, menuId);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  if (bus) {
    // Closing takes the name, and with it the icon, off the bus.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_dbus_node_info_unref(itemInfo);
  g_dbus_node_info_unref(menuInfo);
  {
    // Cleared before ended_ so a queued announce or a late update finds no bus or context and does
    // nothing.
    std::lock_guard<std::mutex> lk(mu_);
    bus_ = nullptr;
    loop_ = nullptr;
    context_ = nullptr;
    ended_ = true;
  }
  cv_.notify_all();
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

// Runs on the tray thread from the name watch, once per watcher appearance. watcherSeen_ is set
// first so a later vanish does not log the no-watcher message. The call blocks the tray thread for
// up to two seconds.
void SniTray::registerWithWatcher() {
  watcherSeen_ = true;
  GDBusConnection* bus;
  std::string name;
  {
    std::lock_guard<std::mutex> lk(mu_);
    bus = bus_;
    name = busName_;
  }
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, kWatcherName, kWatcherPath, kWatcherName,
                                            "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (r) {
    g_variant_unref(r);
    registered_.store(true);
    logf("tray: the notification icon is registered");
  } else {
    logf("tray: the StatusNotifierWatcher refused the icon: %s", err ? err->message : "unknown");
    if (err) g_error_free(err);
  }
}

// Any vanish makes shown() false. The log line appears only if no watcher was ever seen, e.g. at
// start with no panel, and at most once.
void SniTray::watcherGone() {
  registered_.store(false);
  // Said once: without a watcher the card runs as it always has.
  if (!watcherSeen_ && !saidNoWatcher_) {
    saidNoWatcher_ = true;
    logf("tray: no StatusNotifierWatcher on the session bus; no notification icon");
  }
}

void SniTray::update(const TrayLook& now) {
  TrayLook before;
  unsigned revision;
  GMainContext* context;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // An identical look changes nothing. A tooltip-only change keeps the revision, since the menu
    // entries are equal.
    if (look_ == now) return;
    before = look_;
    look_ = now;
    if (trayMenu(before) != trayMenu(now)) ++revision_;
    revision = revision_;
    context = context_;
  }
  // Before run publishes its context or after it ends, the new look is kept for later property
  // reads but no signal is sent.
  if (!context) return;
  // Heap copy of both looks so the caller returns at once; the destroy callback frees it after the
  // tray thread has run announce.
  struct Change {
    SniTray* self;
    TrayLook before, now;
    unsigned revision;
  };
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Change*>(p);
        c->self->announce(c->before, c->now, c->revision);
        return G_SOURCE_REMOVE;
      },
      new Change{this, before, now, revision}, [](gpointer p) { delete static_cast<Change*>(p); });
}

// Runs on the tray thread. The bus is read again because run may have ended between update and
// this call.
void SniTray::announce(const TrayLook& before, const TrayLook& now, unsigned revision) {
  GDBusConnection* bus;
  {
    std::lock_guard<std::mutex> lk(mu_);
    bus = bus_;
  }
  if (!bus) return;
  auto signal = [bus](const char* path, const char* iface, const char* name, GVariant* args) {
    g_dbus_connection_emit_signal(bus, nullptr, path, iface, name, args, nullptr);
  };
  if (before.kind != now.kind) signal(kItemPath, kItemIface, "NewIcon", nullptr);
  if (before.tip != now.tip) signal(kItemPath, kItemIface, "NewToolTip", nullptr);
  if (trayMenu(before) != trayMenu(now)) {
    // Parent 0 tells the panel the whole menu under the root changed, with the revision GetLayout
    // will report.
    signal(kMenuPath, kMenuIface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
  }
}

void SniTray::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Quit under the lock: run clears loop_ under the same lock before it unrefs the loop, so a
    // non-null pointer here is still alive.
    if (loop_) g_main_loop_quit(loop_);
  }
  std::unique_lock<std::mutex> lk(mu_);
  // A menu action still running must not hold the exit.
  const bool ended = cv_.wait_for(lk, kStopWait, [this] { return ended_; });
  lk.unlock();
  if (ended) {
    thread_.join();
  } else {
    logf("tray: a menu action is still running at exit");
    thread_.detach();
  }
  // Cleared so shown() reads false after stop whether the thread ended or not.
  registered_.store(false);
}

// Runs on the tray thread; the callback is wrapped in guarded and skipped when none was given.
void SniTray::command(TrayCommand c) {
  guarded("tray command", [&] {
    if (onCommand_) onCommand_(c);
  });
}

// Activate opens the card, SecondaryActivate toggles start and pause; ContextMenu, Scroll and any
// other name get the empty reply and nothing more.
void SniTray::itemCall(const char* method, GVariant*, GDBusMethodInvocation* inv) {
  // Answered first: the panel does not wait on what the card does.
  g_dbus_method_invocation_return_value(inv, nullptr);
  const std::string m = method;
  if (m == "Activate") {
    command(TrayCommand::show);
  } else if (m == "SecondaryActivate") {
    command(TrayCommand::startPause);
  }
}

// Reads a copy of the look under the lock, so each answer is consistent even while update runs. An
// unknown name returns null.
GVariant* SniTray::itemProperty(const char* name) {
  const TrayLook l = look();
  const std::string n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string("duskpane");
  if (n == "Title") return g_variant_new_string("DuskPane");
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  // Empty, so the icon comes from IconPixmap, which follows the look's kind.
  if (n == "IconName") return g_variant_new_string("");
  if (n == "IconPixmap") return pixmaps(l.kind);
  if (n == "ToolTip") {
    // Tooltip tuple: no icon name, no pixmaps, the program title, then the look's tip as the body.
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), "DuskPane",
                         l.tip.c_str());
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void SniTray::menuCall(const char* method, GVariant* params, GDBusMethodInvocation* inv) {
  const std::string m = method;
  const TrayLook l = look();
  unsigned revision;
  {
    std::lock_guard<std::mutex> lk(mu_);
    revision = revision_;
  }
  // The revision is read apart from the look, so one reply may pair a menu with a revision read a
  // moment earlier or later.
  if (m == "GetLayout") {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", revision, layout(l)));
  } else if (m == "GetGroupProperties") {
    // For each requested id, the properties of every matching entry; unknown ids and the root are
    // left out, and repeated ids are answered again.
    GVariant* ids = g_variant_get_child_value(params, 0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    const auto items = trayMenu(l);
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      for (const TrayMenuItem& item : items) {
        if (menuIdOf(item) == id) g_variant_builder_add(&b, "(i@a{sv})", id, itemProps(item));
      }
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    // "&s" borrows the name from params, which outlives this call.
    g_variant_get(params, "(i&s)", &id, &name);
    for (const TrayMenuItem& item : trayMenu(l)) {
      if (menuIdOf(item) != id) continue;
      GVariant* props = itemProps(item);
      // A missing key, e.g. toggle-state asked of an entry other than dim, leaves v null and the
      // search going on.
      GVariant* v = g_variant_lookup_value(props, name, nullptr);
      // Sinking and dropping the floating dictionary frees it; v holds its own reference.
      g_variant_unref(g_variant_ref_sink(props));
      if (v) {
        g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
        g_variant_unref(v);
        return;
      }
    }
    // Reached for an unknown id or a property the entry lacks.
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    // The data variant and timestamp are skipped by passing null.
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    const bool clicked = g_strcmp0(event, "clicked") == 0;
    // Replied before acting, as in itemCall; only "clicked" on an id trayCommandOf knows becomes a
    // command.
    g_dbus_method_invocation_return_value(inv, nullptr);
    TrayCommand c;
    if (clicked && trayCommandOf(id, c)) command(c);
  } else if (m == "EventGroup") {
    GVariant* events = g_variant_get_child_value(params, 0);
    std::vector<TrayCommand> todo;
    for (gsize i = 0; i < g_variant_n_children(events); ++i) {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get_child(events, i, "(i&svu)", &id, &event, nullptr, nullptr);
      TrayCommand c;
      if (g_strcmp0(event, "clicked") == 0 && trayCommandOf(id, c)) todo.push_back(c);
    }
    g_variant_unref(events);
    // The reply carries no id errors, even for ids that map to no command; commands then run in
    // the order received.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    for (TrayCommand c : todo) command(c);
  } else if (m == "AboutToShow") {
    // False because every GetLayout builds the menu anew from the current look.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                           g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

GVariant* SniTray::menuProperty(const char* name) {
  const std::string n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

Tray* platformTray() {
  // Built on first call and destroyed at exit, when its destructor stops the thread.
  static SniTray tray;
  return &tray;
}

}  // namespace dp
