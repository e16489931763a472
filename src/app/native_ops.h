#pragma once
// Everything the lifecycle, the bridge and the card geometry ask of the native
// side, behind one interface: the Windows build fills it with the controller
// thread, the kept-window list, the picker and the Win32 window calls; tests
// fill it with fakes. The base class gives the neutral answers (nothing kept,
// nothing listed, no window found, posts dropped), so the program still works
// where a piece is missing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dimming/native.h"
#include "base/key_combo.h"
#include "base/rect.h"
#include "picker/windowlist.h"

namespace dp {

class pomodoro;

constexpr int kHotkeyStartPause = 1;  // Ctrl+Alt+Space: what Space does on the card
constexpr int kHotkeyDim = 2;         // Ctrl+Alt+D: lift or bring back the dimming

struct HotkeysTaken {
  bool startPause = false;  // another program holds the combination
  bool dim = false;
  // The combination types this character with the keyboard layout in use, so
  // it is left to the layout (empty when it types none).
  std::string startPauseTypes, dimTypes;
  // The system refused the combination for another reason than another
  // program holding it: what it said (empty when it did not).
  std::string startPauseError, dimError;
};

class NativeOps {
 public:
  virtual ~NativeOps() = default;

  // Controller thread. post waits for nativeReady, never for the handling.
  virtual void startNativeLoop() {}
  // Ends the controller thread once what is queued has been handled; false
  // when it could not be joined in time (stuck in a hung window).
  virtual bool stopNativeLoop() { return true; }
  virtual void post(unsigned /*msg*/, std::uintptr_t /*wParam*/) {}
  // Installs the calls the dimming code makes back into the program; must
  // run before startNativeLoop.
  virtual void wireHooks(const DimmingHooks& /*hooks*/) {}

  // Kept windows and the overlay.
  virtual std::vector<hwnd_t> targetsSnapshot() { return {}; }
  virtual bool hasTargets() { return false; }
  virtual bool smokeOn() { return false; }
  // The window manager keeps the card under a kept window in fullscreen.
  virtual bool cardBuried() { return false; }
  virtual void hideSmoke() {}
  // Lowers the windows a dead run left in the always-on-top band; at start,
  // before startNativeLoop.
  virtual void restoreStaleRaised() {}

  // Banner muting.
  virtual void restoreStaleBannerMute() {}
  virtual void setBannersMuted(bool /*muted*/) {}
  // Stores the setting and, while the overlay shows, applies it at once.
  virtual void setMuteToasts(pomodoro& model, bool muted);

  // Windows.
  virtual std::string windowTitle(hwnd_t /*h*/) { return {}; }
  virtual std::vector<WindowInfo> listWindows() { return {}; }
  virtual hwnd_t mainAppHwnd() { return 0; }
  virtual rect virtualDesktop() { return {}; }
  // The work area of the window's monitor; false when there is none.
  virtual bool workArea(hwnd_t /*h*/, rect& /*out*/) { return false; }
  virtual rect windowRect(hwnd_t /*h*/) { return {}; }
  // The monitors' rectangles, where the desktop tells them (X11); empty
  // where the card keeps the Windows rules (a place is judged against the
  // virtual desktop's bounds).
  virtual std::vector<rect> monitors() { return {}; }
  // The work area of the monitor nearest to a rectangle; false without one.
  virtual bool workAreaNear(const rect& /*r*/, rect& /*out*/) { return false; }
  // Whether the dock margin is kept in the card's own (logical) pixels, so a
  // card scaled 2x sits 32 device pixels in (X11); on Windows it is physical.
  virtual bool logicalDockMargin() { return false; }
  virtual void moveWindowTo(hwnd_t /*h*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
  virtual void disableDwmBorder(hwnd_t /*h*/) {}

  // The overlay's opacity, 0 to 255; applied at once while it shows.
  virtual void setDimAlpha(int /*alpha*/) {}
  // Global shortcuts: registers those that are on, drops those that are off.
  // `onHotkey` runs on the shortcuts' own thread with kHotkeyStartPause or
  // kHotkeyDim.
  virtual void setHotkeys(bool /*startPause*/, bool /*dim*/, std::function<void(int)> /*onHotkey*/) {}
  // The same with the combinations the user chose; where a desktop cannot
  // take other combinations, the fixed ones stay.
  virtual void setHotkeyCombos(bool startPause, bool dim, const KeyCombo& /*startPauseKeys*/,
                               const KeyCombo& /*dimKeys*/, std::function<void(int)> onHotkey) {
    setHotkeys(startPause, dim, std::move(onHotkey));
  }
  // Which of the wanted shortcuts another program holds.
  virtual HotkeysTaken hotkeysTaken() { return {}; }
  virtual void stopHotkeys() {}

  // The desktop's notice of sleep (app/sleep_watch.h): `onSleep(true)` as
  // the machine goes to sleep, `onSleep(false)` once it woke, on a thread of
  // the notice's own. unwatchSleep returns once no call is under way.
  virtual void watchSleep(std::function<void(bool)> /*onSleep*/) {}
  virtual void unwatchSleep() {}
  // The session's lock (app/lock_watch.h): `onLock(true)` as it locks,
  // `onLock(false)` as it unlocks, on a thread of the notice's own.
  // unwatchLock returns once no call is under way.
  virtual void watchLock(std::function<void(bool)> /*onLock*/) {}
  virtual void unwatchLock() {}
  // How long the user has given no keyboard or mouse input, in
  // milliseconds; negative where the desktop cannot tell.
  virtual std::int64_t idleMs() { return -1; }
};

// The neutral set, for hosts and tests that have no native side.
using NeutralNativeOps = NativeOps;

// The Windows implementation (native_ops_win32.cpp).
NativeOps& platformNativeOps();

}  // namespace dp
