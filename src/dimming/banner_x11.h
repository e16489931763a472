#pragma once
// Banner muting on Linux: the desktop's notification daemon stands where the
// "ToastEnabled" value stands on Windows. The daemon that owns
// org.freedesktop.Notifications on the session bus is asked for its name and
// its own switch is used, mapped onto the same values: 1 = banners shown,
// 0 = muted, no value where the daemon has none to remember.
//
//   GNOME   GSettings org.gnome.desktop.notifications show-banners (when the
//           schema is installed); the user's own value, none when the default
//           applies, and "remove" resets the key to its default
//   dunst   org.dunstproject.cmd0 "paused" (as dunstctl uses it)
//   Xfce    xfconf channel xfce4-notifyd, /do-not-disturb; "remove" resets
//   KDE     an inhibition of org.freedesktop.Notifications, held on our own
//           connection: it ends with the process, so there is never a value
//           to remember, and a restore after a crash has nothing left to undo
//
// No daemon (or no session bus) leaves muting unavailable: logged once,
// nothing changed, the hold left as it was. Every bus call is bounded, and
// one mute or restore as a whole stays within kBannerBudget, so a daemon that
// hangs never holds bannerMu for long; a hold is only taken or cleared while
// the daemon answers.
#include <chrono>
#include <string>

namespace dp {

enum class NotifyDaemon { none, gnome, dunst, xfce, kde };

// One mute or restore, connecting included, never waits longer than this
// for the bus (a little more for the thread hand-overs).
constexpr std::chrono::milliseconds kBannerBudget{2000};
// A single call within it.
constexpr std::chrono::milliseconds kBannerCallTimeout{1000};

// Which of the supported daemons a GetServerInformation answer names.
NotifyDaemon classifyNotifyDaemon(const std::string& name, const std::string& vendor);

// Ends our session-bus connection and everything held on it (a KDE
// inhibition), as the end of the process would; the next mute or restore
// connects afresh. Takes bannerMu.
void dropNotifySession();

}  // namespace dp
