#pragma once
// What the native ops of both desktops share: each desktop implements the
// same free functions (the controller, the kept windows, the overlay, banner
// muting, the picker's list, the card's window calls) in its own *_win32.cpp
// or *_x11.cpp, and this forwards the bridge to them. A desktop adds the few
// calls it answers in its own way (titles, the card's window, the desktop's
// bounds, the global shortcuts).
#include "app/card_window.h"
#include "app/native_ops.h"
#include "app/lock_watch.h"
#include "app/sleep_watch.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/toast.h"
#include "picker/windowlist.h"
#include "timer/pomodoro.h"

namespace dp {

class DesktopNativeOps : public NativeOps {
 public:
  void startNativeLoop() override { dp::startNativeLoop(); }
  bool stopNativeLoop() override { return dp::stopNativeLoop(); }
  void post(unsigned msg, std::uintptr_t wParam) override { postNativeArg(msg, wParam); }

  // The overlay asks for the banners to follow it right after it changed
  // smokeOn. Decided under the banner lock from the facts as they are then,
  // not from the answer the overlay read a moment earlier: a SetMuteToasts
  // on another thread in between must not leave banners muted with the
  // setting off.
  void wireHooks(const DimmingHooks& hooks) override {
    DimmingHooks h = hooks;
    h.setBannersMuted = [mute = hooks.muteToastsNow](bool) {
      setBannersMutedIf([&mute] { return dp::smokeOn.load() && mute && mute(); });
    };
    dimmingHooks() = h;
  }

  std::vector<hwnd_t> targetsSnapshot() override { return dp::targetsSnapshot(); }
  bool hasTargets() override { return dp::hasTargets(); }
  bool smokeOn() override { return dp::smokeOn.load(); }
  bool cardBuried() override { return dp::cardBuried.load(); }
  void hideSmoke() override { dp::hideSmoke(); }
  void restoreStaleRaised() override { dp::restoreStaleRaised(); }

  void restoreStaleBannerMute() override { dp::restoreStaleBannerMute(); }
  void setBannersMuted(bool muted) override { dp::setBannersMuted(muted); }
  // While dimmed the banners follow the setting, decided again under the
  // banner lock, so an overlay hidden or a setting changed meanwhile cannot
  // leave them muted with nothing dimmed.
  void setMuteToasts(pomodoro& model, bool muted) override {
    model.setMuteToasts(muted);
    if (!dp::smokeOn.load()) return;
    setBannersMutedIf([&model] { return dp::smokeOn.load() && model.muteToastsNow(); });
  }

  std::vector<WindowInfo> listWindows() override { return dp::listWindows(); }
  bool workArea(hwnd_t h, rect& out) override { return workAreaOfWindow(h, out); }
  rect windowRect(hwnd_t h) override { return windowRectOf(h); }
  void moveWindowTo(hwnd_t h, std::int32_t x, std::int32_t y) override { dp::moveWindowTo(h, x, y); }
  void disableDwmBorder(hwnd_t h) override { dp::disableDwmBorder(h); }
  void setDimAlpha(int alpha) override { setSmokeAlpha(alpha); }
  void watchSleep(std::function<void(bool)> onSleep) override { startSleepWatch(std::move(onSleep)); }
  void unwatchSleep() override { stopSleepWatch(); }
  void watchLock(std::function<void(bool)> onLock) override { startLockWatch(std::move(onLock)); }
  void unwatchLock() override { stopLockWatch(); }
  std::int64_t idleMs() override { return inputIdleMs(); }
};

}  // namespace dp
