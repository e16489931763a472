// The native side of the bridge on Windows: the controller thread, the kept
// windows, the overlay, banner muting, the picker's list and the card's own
// window calls.
#include "app/banner_wiring.h"
#include "app/card_window.h"
#include "app/hotkeys.h"
#include "app/native_ops.h"
#include "dimming/smoke.h"
#include "dimming/toast.h"
#include "win32/winapi.h"
#include "timer/pomodoro.h"

namespace dp {

namespace {

class Win32NativeOps final : public NativeOps {
 public:
  void startNativeLoop() override { dp::startNativeLoop(); }
  bool stopNativeLoop() override { return dp::stopNativeLoop(); }
  void post(unsigned msg, std::uintptr_t wParam) override { postNativeArg(msg, wParam); }
  void wireHooks(const DimmingHooks& hooks) override { dimmingHooks() = withBannerDecision(hooks); }

  std::vector<hwnd_t> targetsSnapshot() override { return dp::targetsSnapshot(); }
  bool hasTargets() override { return dp::hasTargets(); }
  bool smokeOn() override { return dp::smokeOn.load(); }
  void hideSmoke() override { dp::hideSmoke(); }

  void restoreStaleBannerMute() override { dp::restoreStaleBannerMute(); }
  void setBannersMuted(bool muted) override { dp::setBannersMuted(muted); }
  void setMuteToasts(pomodoro& model, bool muted) override { setMuteToastsFollowingDimming(model, muted); }

  std::string windowTitle(hwnd_t h) override { return dp::windowTitle(h); }
  std::vector<WindowInfo> listWindows() override { return dp::listWindows(); }
  hwnd_t mainAppHwnd() override { return dp::mainAppHwnd(); }
  rect virtualDesktop() override { return dp::virtualDesktop(); }
  bool workArea(hwnd_t h, rect& out) override { return workAreaOfWindow(h, out); }
  rect windowRect(hwnd_t h) override { return windowRectOf(h); }
  void moveWindowTo(hwnd_t h, std::int32_t x, std::int32_t y) override { dp::moveWindowTo(h, x, y); }
  void disableDwmBorder(hwnd_t h) override { dp::disableDwmBorder(h); }

  void setDimAlpha(int alpha) override { setSmokeAlpha(alpha); }
  void setHotkeys(bool startPause, bool dim, std::function<void(int)> onHotkey) override {
    globalHotkeys().apply(startPause, dim, std::move(onHotkey));
  }
  HotkeysTaken hotkeysTaken() override { return globalHotkeys().taken(); }
  void stopHotkeys() override { globalHotkeys().stop(); }
};

}  // namespace

NativeOps& platformNativeOps() {
  static Win32NativeOps ops;
  return ops;
}

}  // namespace dp
