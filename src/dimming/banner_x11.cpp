// The banner mute over the timer model and the desktop's notification daemon.
// The decision and its crash hold are the portable ones (dimming/toast.h);
// here is only the daemon that stands where the registry value stands on
// Windows, found afresh for every mute or restore.
#include "dimming/banner_x11.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "dimming/hold_file.h"
#include "dimming/toast.h"
#include "timer/instance.h"

namespace dp {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kNotifyName[] = "org.freedesktop.Notifications";
constexpr char kNotifyPath[] = "/org/freedesktop/Notifications";
constexpr char kNotifyIface[] = "org.freedesktop.Notifications";
constexpr char kPropsIface[] = "org.freedesktop.DBus.Properties";
constexpr char kDunstIface[] = "org.dunstproject.cmd0";
constexpr char kDunstPaused[] = "paused";
constexpr char kXfconfName[] = "org.xfce.Xfconf";
constexpr char kXfconfPath[] = "/org/xfce/Xfconf";
constexpr char kXfconfIface[] = "org.xfce.Xfconf";
constexpr char kXfceChannel[] = "xfce4-notifyd";
constexpr char kXfceDnd[] = "/do-not-disturb";
constexpr char kGnomeSchema[] = "org.gnome.desktop.notifications";
constexpr char kGnomeKey[] = "show-banners";
constexpr char kInhibitApp[] = "duskpane";
constexpr char kInhibitReason[] = "Focus dimming";
constexpr std::size_t kLoggedNameMax = 64;

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObj = std::unique_ptr<T, GObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct CharsFree {
  void operator()(gchar* s) const { g_free(s); }
};

// The time one mute or restore may spend on the bus, all calls together.
class Budget {
 public:
  Budget() : deadline_(Clock::now() + kBannerBudget) {}
  milliseconds left() const {
    auto rest = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
    return std::max(milliseconds{0}, rest);
  }
  milliseconds forOneCall() const { return std::min(left(), kBannerCallTimeout); }

 private:
  Clock::time_point deadline_;
};

// The addresses of a list that can be connected to without starting
// anything: "autolaunch:" would have GIO run an outside program.
std::string withoutAutolaunch(const std::string& list) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = list.find(';', start);
    std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty() && entry.rfind("autolaunch:", 0) != 0) {
      if (!out.empty()) out += ';';
      out += entry;
    }
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Our own session-bus address: the variable, else the per-user bus socket.
// Never GIO's fallback, which would start a bus through an outside program.
std::string sessionBusAddress() {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) return withoutAutolaunch(given);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::string path = std::string(runtime) + "/bus";
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  std::unique_ptr<gchar, CharsFree> escaped(g_dbus_address_escape_value(path.c_str()));
  return std::string("unix:path=") + escaped.get();
}

// Connects on a thread of its own and waits at most `limit`: a bus that
// accepts the socket and then says nothing must not hold us. A late
// connection is closed by that thread when it finally comes.
GDBusConnection* connectWithin(const std::string& address, milliseconds limit) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    GDBusConnection* conn = nullptr;
  };
  auto slot = std::make_shared<Slot>();
  GObj<GCancellable> cancel(g_cancellable_new());
  auto* threadCancel = static_cast<GCancellable*>(g_object_ref(cancel.get()));
  try {
    std::thread([slot, address, threadCancel] {
      GObj<GCancellable> own(threadCancel);
      GError* raw = nullptr;
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, own.get(), &raw);
      Error err(raw);
      std::unique_lock<std::mutex> lk(slot->m);
      if (slot->abandoned) {
        lk.unlock();
        if (c) {
          g_dbus_connection_close(c, nullptr, nullptr, nullptr);
          g_object_unref(c);
        }
        return;
      }
      slot->conn = c;
      slot->done = true;
      slot->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    g_object_unref(threadCancel);
    return nullptr;
  }
  std::unique_lock<std::mutex> lk(slot->m);
  if (!slot->cv.wait_for(lk, limit, [&] { return slot->done; })) {
    slot->abandoned = true;
    lk.unlock();
    g_cancellable_cancel(cancel.get());
    return nullptr;
  }
  return slot->conn;
}

// Runs `job` on a thread of its own and waits at most `limit` for it. A job
// that overruns finishes by itself later; it must touch nothing of ours.
bool finishesWithin(milliseconds limit, void (*job)()) {
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  try {
    std::thread([done, job] {
      job();
      std::lock_guard<std::mutex> lk(done->m);
      done->done = true;
      done->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> lk(done->m);
  return done->cv.wait_for(lk, limit, [&] { return done->done; });
}

const char* daemonLabel(NotifyDaemon d) {
  switch (d) {
    case NotifyDaemon::gnome: return "GNOME Shell";
    case NotifyDaemon::dunst: return "dunst";
    case NotifyDaemon::xfce: return "xfce4-notifyd";
    case NotifyDaemon::kde: return "KDE Plasma";
    case NotifyDaemon::none: break;
  }
  return "none";
}

// A name from the bus, fit for one log line.
std::string loggable(const char* text) {
  std::string out;
  for (const char* p = text; *p && out.size() < kLoggedNameMax; ++p) {
    auto c = static_cast<unsigned char>(*p);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  return out;
}

// What lasts between one mute or restore and the next, all under bannerMu:
// our bus connection (a KDE inhibition lives exactly as long as it does),
// that inhibition's cookie, and what the log was last told.
struct NotifySession {
  // Kept for the life of the process; its end closes the connection.
  GDBusConnection* conn = nullptr;
  std::string address;
  bool haveCookie = false;
  std::uint32_t cookie = 0;
  bool logged = false;
  NotifyDaemon loggedDaemon = NotifyDaemon::none;

  void drop() {
    if (conn) {
      g_dbus_connection_close(conn, nullptr, nullptr, nullptr);
      g_object_unref(conn);
    }
    conn = nullptr;
    address.clear();
    haveCookie = false;
    cookie = 0;
  }

  GDBusConnection* connection(const Budget& budget, std::string& why) {
    std::string wanted = sessionBusAddress();
    if (wanted.empty()) {
      drop();
      why = "no session bus";
      return nullptr;
    }
    if (conn && (wanted != address || g_dbus_connection_is_closed(conn))) drop();
    if (!conn) {
      conn = connectWithin(wanted, budget.forOneCall());
      if (!conn) {
        why = "the session bus could not be reached";
        return nullptr;
      }
      address = wanted;
    }
    return conn;
  }

  // One line per change: which daemon mutes banners, or why none can.
  void note(NotifyDaemon d, const std::string& why) {
    if (logged && loggedDaemon == d) return;
    logged = true;
    loggedDaemon = d;
    if (d == NotifyDaemon::none) {
      logf("banner muting unavailable: %s", why.c_str());
    } else {
      logf("banner muting through %s", daemonLabel(d));
    }
  }
};

NotifySession& notifySession() {
  static NotifySession s;
  return s;
}

enum class CallEnd {
  ok,
  refused,  // the daemon answered: an error, or an answer of another shape
  silent    // no answer at all: it hangs, it left, or the budget is spent
};

struct Reply {
  Variant value;
  CallEnd end = CallEnd::silent;
};

bool isSilence(const GError* e) {
  if (e->domain == G_IO_ERROR) {
    return e->code == G_IO_ERROR_TIMED_OUT || e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_CANCELLED;
  }
  if (e->domain == G_DBUS_ERROR) {
    return e->code == G_DBUS_ERROR_NO_REPLY || e->code == G_DBUS_ERROR_TIMEOUT ||
           e->code == G_DBUS_ERROR_TIMED_OUT || e->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
           e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || e->code == G_DBUS_ERROR_DISCONNECTED;
  }
  return false;
}

// The one boolean inside a "(v)" answer, when that is what it holds.
std::optional<bool> boolInside(GVariant* reply) {
  Variant boxed(g_variant_get_child_value(reply, 0));
  Variant inner(g_variant_get_variant(boxed.get()));
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(inner.get()) != FALSE;
}

// GNOME's own switch, when its schema is installed in a form we understand.
GSettings* openGnomeBanners() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
  if (!schema) return nullptr;
  GSettings* settings = nullptr;
  // A schema without a path would make GSettings abort; a key of another
  // type is not the switch we know.
  if (g_settings_schema_get_path(schema) && g_settings_schema_has_key(schema, kGnomeKey)) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, kGnomeKey);
    if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN)) {
      settings = g_settings_new_full(schema, nullptr, nullptr);
    }
    g_settings_schema_key_unref(key);
  }
  g_settings_schema_unref(schema);
  return settings;
}

// The notification daemon in the terms of the registry value. Detects the
// daemon at its first use, within the budget that then starts.
class daemonToastRegistry final : public toastRegistry {
 public:
  // Whether a supported daemon was found and has answered every call so far.
  bool usable() {
    start();
    return daemon_ != NotifyDaemon::none && !silent_;
  }
  // The daemon found, none when it cannot be used.
  NotifyDaemon daemon() { return usable() ? daemon_ : NotifyDaemon::none; }

  // KDE's inhibition has no value to read back; a silent daemon says nothing.
  bool tellsValue() override { return usable() && daemon_ != NotifyDaemon::kde; }

  bool read(std::uint32_t& value) override {
    if (!usable()) return false;
    std::optional<bool> shown;
    switch (daemon_) {
      case NotifyDaemon::gnome: {
        // The user's own value only: with none the default applies, and
        // that is given back by resetting the key.
        Variant v(g_settings_get_user_value(gnome_.get(), kGnomeKey));
        if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN)) shown = g_variant_get_boolean(v.get()) != FALSE;
        break;
      }
      case NotifyDaemon::dunst: {
        Reply r = call(kNotifyName, kNotifyPath, kPropsIface, "Get", g_variant_new("(ss)", kDunstIface, kDunstPaused),
                       G_VARIANT_TYPE("(v)"));
        if (r.end == CallEnd::ok) {
          if (auto paused = boolInside(r.value.get())) shown = !*paused;
        }
        break;
      }
      case NotifyDaemon::xfce: {
        Reply r = call(kXfconfName, kXfconfPath, kXfconfIface, "GetProperty",
                       g_variant_new("(ss)", kXfceChannel, kXfceDnd), G_VARIANT_TYPE("(v)"), true);
        if (r.end == CallEnd::ok) {
          if (auto dnd = boolInside(r.value.get())) shown = !*dnd;
        }
        break;
      }
      case NotifyDaemon::kde:  // an inhibition is ours alone: nothing to remember
      case NotifyDaemon::none: break;
    }
    if (!shown) return false;
    value = *shown ? 1 : 0;
    return true;
  }

  void write(std::uint32_t value) override {
    if (!usable()) return;
    const bool shown = value != 0;
    switch (daemon_) {
      case NotifyDaemon::gnome:
        g_settings_set_boolean(gnome_.get(), kGnomeKey, shown);
        syncGnome();
        break;
      case NotifyDaemon::dunst: setDunstPaused(!shown); break;
      case NotifyDaemon::xfce:
        call(kXfconfName, kXfconfPath, kXfconfIface, "SetProperty",
             g_variant_new("(ssv)", kXfceChannel, kXfceDnd, g_variant_new_boolean(!shown)), nullptr, true);
        break;
      case NotifyDaemon::kde:
        if (shown) {
          uninhibit();
        } else {
          inhibit();
        }
        break;
      case NotifyDaemon::none: break;
    }
  }

  // No value was found when muting: back to the daemon's own default.
  void remove() override {
    if (!usable()) return;
    switch (daemon_) {
      case NotifyDaemon::gnome:
        g_settings_reset(gnome_.get(), kGnomeKey);
        syncGnome();
        break;
      case NotifyDaemon::dunst: setDunstPaused(false); break;
      case NotifyDaemon::xfce:
        call(kXfconfName, kXfconfPath, kXfconfIface, "ResetProperty",
             g_variant_new("(ssb)", kXfceChannel, kXfceDnd, FALSE), nullptr, true);
        break;
      case NotifyDaemon::kde: uninhibit(); break;
      case NotifyDaemon::none: break;
    }
  }

 private:
  void start() {
    if (budget_) return;
    budget_.emplace();
    std::string why;
    conn_ = session_.connection(*budget_, why);
    if (!conn_) {
      session_.note(NotifyDaemon::none, why);
      return;
    }
    Reply info = call(kNotifyName, kNotifyPath, kNotifyIface, "GetServerInformation", nullptr,
                      G_VARIANT_TYPE("(ssss)"));
    if (info.end != CallEnd::ok) {
      const char* reason = info.end == CallEnd::refused ? "the notification daemon did not say which it is"
                           : noOwner_                   ? "no notification daemon on the session bus"
                                                        : "the notification daemon did not answer";
      session_.note(NotifyDaemon::none, reason);
      return;
    }
    const gchar* name = nullptr;
    const gchar* vendor = nullptr;
    g_variant_get(info.value.get(), "(&s&s&s&s)", &name, &vendor, nullptr, nullptr);
    NotifyDaemon found = classifyNotifyDaemon(name, vendor);
    if (found == NotifyDaemon::gnome) {
      gnome_.reset(openGnomeBanners());
      if (!gnome_) {
        session_.note(NotifyDaemon::none, "GNOME's notification settings are not installed");
        return;
      }
    }
    if (found == NotifyDaemon::none) {
      session_.note(NotifyDaemon::none, "unsupported notification daemon \"" + loggable(name) + "\"");
      return;
    }
    daemon_ = found;
    session_.note(found, {});
  }

  // One bounded call; once the daemon has gone silent, none follow.
  Reply call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
             const GVariantType* replyType, bool mayStart = false) {
    Variant owned(args ? g_variant_ref_sink(args) : nullptr);
    Reply r;
    milliseconds limit = budget_->forOneCall();
    if (silent_ || !conn_ || limit.count() <= 0) {
      markSilent();
      return r;
    }
    // Only a daemon that runs is asked: starting one through the bus could
    // take the name from the desktop's own daemon. xfconf's store, which
    // starts on demand beside a running xfce4-notifyd, is the exception.
    GDBusCallFlags flags = mayStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START;
    GError* raw = nullptr;
    r.value.reset(g_dbus_connection_call_sync(conn_, dest, path, iface, method, owned.get(), replyType, flags,
                                              static_cast<int>(limit.count()), nullptr, &raw));
    Error err(raw);
    if (r.value) {
      r.end = CallEnd::ok;
    } else if (err && !isSilence(err.get())) {
      r.end = CallEnd::refused;
    } else {
      if (err && err->domain == G_DBUS_ERROR &&
          (err->code == G_DBUS_ERROR_SERVICE_UNKNOWN || err->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        noOwner_ = true;
      }
      markSilent();
    }
    return r;
  }

  void markSilent() {
    if (silent_) return;
    silent_ = true;
    // Before detection this is the "unavailable" line's business.
    if (daemon_ != NotifyDaemon::none) {
      logf("%s did not answer in time; banners left as they are", daemonLabel(daemon_));
    }
  }

  void setDunstPaused(bool paused) {
    call(kNotifyName, kNotifyPath, kPropsIface, "Set",
         g_variant_new("(ssv)", kDunstIface, kDunstPaused, g_variant_new_boolean(paused)), nullptr);
  }

  void inhibit() {
    if (session_.haveCookie) return;
    Reply r = call(kNotifyName, kNotifyPath, kNotifyIface, "Inhibit",
                   g_variant_new("(ss@a{sv})", kInhibitApp, kInhibitReason,
                                 g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                   G_VARIANT_TYPE("(u)"));
    if (r.end != CallEnd::ok) return;
    g_variant_get(r.value.get(), "(u)", &session_.cookie);
    session_.haveCookie = true;
  }

  // Without a cookie there is nothing of ours: an inhibition taken by an
  // earlier process ended with its connection.
  void uninhibit() {
    if (!session_.haveCookie) return;
    Reply r = call(kNotifyName, kNotifyPath, kNotifyIface, "UnInhibit", g_variant_new("(u)", session_.cookie),
                   nullptr);
    // Kept while unanswered, so the next restore asks again.
    if (r.end != CallEnd::silent) session_.haveCookie = false;
  }

  // GSettings writes go out on their own; waiting for them is bounded like
  // any call, so a stalled settings service cannot hold us either.
  void syncGnome() {
    if (!finishesWithin(budget_->forOneCall(), [] { g_settings_sync(); })) markSilent();
  }

  NotifySession& session_ = notifySession();
  std::optional<Budget> budget_;
  GDBusConnection* conn_ = nullptr;  // the session's
  NotifyDaemon daemon_ = NotifyDaemon::none;
  bool silent_ = false;
  bool noOwner_ = false;
  GObj<GSettings> gnome_;
};

const char* daemonKey(NotifyDaemon d) {
  switch (d) {
    case NotifyDaemon::gnome: return "gnome";
    case NotifyDaemon::dunst: return "dunst";
    case NotifyDaemon::xfce: return "xfce";
    case NotifyDaemon::kde: return "kde";
    case NotifyDaemon::none: break;
  }
  return "";
}

const char* labelOfKey(const std::string& key) {
  for (NotifyDaemon d : {NotifyDaemon::gnome, NotifyDaemon::dunst, NotifyDaemon::xfce, NotifyDaemon::kde})
    if (key == daemonKey(d)) return daemonLabel(d);
  return "an unknown daemon";
}

// The hold as the hold file keeps it, one per daemon: a restore only ever
// reaches the daemon its hold was taken on, and a hold of another daemon
// waits, untouched, until that one runs again. A hold an older version took
// (no daemon recorded) goes to the first daemon seen. The hold is taken or
// cleared only while a daemon is there and answers, so with none nothing
// changes at all, and a restore that could not be made is tried again at the
// next hide, exit or start.
class daemonHeldStore final : public toastStore {
 public:
  daemonHeldStore(HoldFile& file, daemonToastRegistry& registry) : file_(file), registry_(registry) {}

  ToastHold toastHold() override {
    const NotifyDaemon d = registry_.daemon();
    if (d == NotifyDaemon::none) return {};
    HoldRecord r = file_.read();
    if (const BannerHoldEntry* e = entryFor(r, daemonKey(d))) return ToastHold{true, e->orig};
    if (const BannerHoldEntry* e = entryFor(r, "")) return ToastHold{true, e->orig};
    return {};
  }

  void setToastHold(bool held, std::int64_t value) override {
    const NotifyDaemon d = registry_.daemon();
    if (d == NotifyDaemon::none) return;
    const std::string key = daemonKey(d);
    file_.update([&](HoldRecord& r) {
      if (held) {
        BannerHoldEntry* e = entryFor(r, key);
        if (!e) e = &r.banners.emplace_back();
        *e = BannerHoldEntry{key, value, kMutedToastValue};
        return;
      }
      // The daemon's own hold, else the older version's that it stood for.
      auto own = std::find_if(r.banners.begin(), r.banners.end(), [&](const auto& e) { return e.place == key; });
      if (own == r.banners.end())
        own = std::find_if(r.banners.begin(), r.banners.end(), [](const auto& e) { return e.place.empty(); });
      if (own != r.banners.end()) r.banners.erase(own);
    });
  }

 private:
  static BannerHoldEntry* entryFor(HoldRecord& r, const std::string& key) {
    for (BannerHoldEntry& e : r.banners)
      if (e.place == key) return &e;
    return nullptr;
  }

  HoldFile& file_;
  daemonToastRegistry& registry_;
};

// An older version kept the hold in the preferences file, in the cache
// folder: it comes over to the hold file (for whichever daemon runs now),
// and only once it is there does the preferences file let go of it.
void takeOverOldHold() {
  ToastHold old = pomo.toastHold();
  if (!old.held) return;
  bool ok = holdFile().update([&](HoldRecord& r) {
    for (const BannerHoldEntry& e : r.banners)
      if (e.place.empty()) return;
    r.banners.push_back(BannerHoldEntry{"", old.orig, kMutedToastValue});
  });
  if (ok) pomo.setToastHold(false, 0);
}

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return s;
}

}  // namespace

NotifyDaemon classifyNotifyDaemon(const std::string& name, const std::string& vendor) {
  const std::string n = lowered(name);
  const std::string v = lowered(vendor);
  if (n == "dunst") return NotifyDaemon::dunst;
  if (n == "gnome-shell") return NotifyDaemon::gnome;
  if (n.find("xfce") != std::string::npos || v == "xfce") return NotifyDaemon::xfce;
  if (n == "plasma" || v == "kde") return NotifyDaemon::kde;
  return NotifyDaemon::none;
}

void dropNotifySession() {
  std::lock_guard<std::mutex> lk(bannerMu);
  NotifySession& s = notifySession();
  s.drop();
  s.logged = false;
  s.loggedDaemon = NotifyDaemon::none;
}

void setBannersMuted(bool muted) {
  daemonToastRegistry registry;
  daemonHeldStore store(holdFile(), registry);
  std::lock_guard<std::mutex> lk(bannerMu);
  applyBannerMute(store, registry, muted);
}

void setBannersMutedIf(const std::function<bool()>& condition) {
  daemonToastRegistry registry;
  daemonHeldStore store(holdFile(), registry);
  applyBannerMuteIf(store, registry, condition);
}

void restoreStaleBannerMute() {
  std::lock_guard<std::mutex> lk(bannerMu);
  takeOverOldHold();
  HoldRecord r = holdFile().read();
  if (r.banners.empty()) return;  // nothing held: the bus is not even asked
  daemonToastRegistry registry;
  daemonHeldStore store(holdFile(), registry);
  const NotifyDaemon d = registry.daemon();
  const std::string key = daemonKey(d);
  for (const BannerHoldEntry& e : r.banners) {
    if (e.place.empty() || e.place == key) continue;
    logf("notification setting muted under %s by a previous run; kept until %s runs again",
         labelOfKey(e.place), labelOfKey(e.place));
  }
  if (!store.toastHold().held) return;
  logf("restoring notification setting left muted by a previous run");
  applyBannerMute(store, registry, false);
}

}  // namespace dp
