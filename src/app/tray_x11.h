#pragma once
// The notification icon on Linux: a StatusNotifierItem (the freedesktop/KDE
// protocol that KDE, Xfce, Cinnamon, MATE and most panels show, and GNOME
// through its AppIndicator extension) with its menu over
// com.canonical.dbusmenu, spoken directly with GDBus on a thread and main
// context of its own. No toolkit is involved: the card's GTK thread never
// waits on the panel, and nothing beyond GIO (already linked) is needed.
// With no StatusNotifierWatcher on the session bus the program runs as it
// always has; one that comes later (a panel started after us) is registered
// with then.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/tray.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace dp {

// Our session bus: the variable's addresses, else the per-user bus socket.
// Never an "autolaunch:" address, with which GIO would start a bus through
// an outside program (and leave it running). Empty when there is none.
std::string sessionBusAddress();

class SniTray final : public Tray {
 public:
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";
  static constexpr int kSeparatorId = 6;

  SniTray() = default;
  ~SniTray() override;

  bool start(const TrayLook& look, std::function<void(TrayCommand)> onCommand) override;
  void update(const TrayLook& look) override;
  void stop() override;

  // The bus name the item is published under; empty before start.
  std::string busName() const;
  // A watcher took the item.
  bool registered() const { return registered_.load(); }
  bool shown() const override { return registered(); }

  // The D-Bus side (called on the tray's own thread).
  void itemCall(const char* method, GVariant* params, GDBusMethodInvocation* inv);
  GVariant* itemProperty(const char* name);
  void menuCall(const char* method, GVariant* params, GDBusMethodInvocation* inv);
  GVariant* menuProperty(const char* name);
  void registerWithWatcher();
  void watcherGone();

 private:
  void run(std::string address);
  void command(TrayCommand c);
  void announce(const TrayLook& before, const TrayLook& now, unsigned revision);
  TrayLook look();

  std::function<void(TrayCommand)> onCommand_;
  std::thread thread_;
  std::atomic<bool> registered_{false};
  bool watcherSeen_ = false;  // tray thread only
  bool saidNoWatcher_ = false;

  mutable std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  bool ready_ = false, ok_ = false, ended_ = false;
  TrayLook look_;
  unsigned revision_ = 1;
  std::string busName_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace dp
