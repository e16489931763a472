#pragma once
// The icon in the notification area: what it shows (a shape per state, the
// phase and minutes left in its tooltip), the menu it offers, and the seam
// the desktops fill (tray_win32.cpp: Shell_NotifyIconW on a window of its
// own). What the icon looks like and says is decided here, portably.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dp {

struct State;

// Shapes, not colours alone: a ring when idle, a disc while focusing, a
// crescent on a break, two bars when paused.
enum class TrayKind { idle, focus, rest, paused };

enum class TrayCommand { startPause, stop, dim, show, quit };

struct TrayLook {
  TrayKind kind = TrayKind::idle;
  std::string tip = "DuskPane";  // "Focus · 12 min left"
  bool running = false;          // the menu offers Pause, else Start
  bool idle = true;              // Stop has nothing to stop
  bool dimming = false;          // the Dimming item is checked
  bool operator==(const TrayLook&) const = default;
};

// The look of a State. The minutes are whole minutes begun (12:00 to 11:01
// read "12 min"), so the tooltip changes once a minute, never each second.
// `cardBuried`: the window manager keeps the card under a kept window in
// fullscreen; while dimming, the tooltip says how to reach it.
TrayLook trayLookOf(const State& s, bool cardBuried = false);

// The icon's pixels, size x size, straight-alpha BGRA (as a 32-bit DIB
// wants them), rows top down: a light glyph with a dark rim, readable on a
// light or a dark taskbar.
std::vector<std::uint32_t> trayIconPixels(TrayKind kind, int size);

// The menu, item by item, in order; a separator has id 0.
struct TrayMenuItem {
  int id = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;
  bool operator==(const TrayMenuItem&) const = default;
};
constexpr int kTrayMenuStartPause = 1;
constexpr int kTrayMenuStop = 2;
constexpr int kTrayMenuDim = 3;
constexpr int kTrayMenuShow = 4;
constexpr int kTrayMenuQuit = 5;
std::vector<TrayMenuItem> trayMenu(const TrayLook& look);
// The command a menu id stands for; false for none.
bool trayCommandOf(int id, TrayCommand& out);

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon with this look; `onCommand` runs on the tray's own
  // thread. False when there is no notification area to show it in.
  virtual bool start(const TrayLook& look, std::function<void(TrayCommand)> onCommand) = 0;
  // A new look; the icon is touched only when it differs from the last.
  virtual void update(const TrayLook& look) = 0;
  // Takes the icon away and ends the thread; safe to call more than once.
  virtual void stop() = 0;
  // The icon is in the notification area now (a card hidden to it can be
  // brought back).
  virtual bool shown() const = 0;
};

// The running program's tray, or null where the desktop has none of ours.
Tray* platformTray();

}  // namespace dp
