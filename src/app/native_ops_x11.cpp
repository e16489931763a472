// The native side of the bridge on Linux (X11): the controller thread, the
// kept windows, the overlay, banner muting, the picker's list, the card's own
// window calls and the global shortcuts, each in its own *_x11.cpp beside the
// portable decision.
#include <atomic>

#include "app/card_window.h"
#include "app/hotkeys_x11.h"
#include "app/banner_wiring.h"
#include "app/native_ops.h"
#include "dimming/smoke.h"
#include "dimming/toast.h"
#include "timer/pomodoro.h"
#include "x11/shared_connection.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

constexpr const char* kCardTitle = "DuskPane";

// The quick questions asked from calls and the tick go over the shared
// connection; the controller keeps its own.
class X11NativeOps final : public NativeOps {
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

  std::string windowTitle(hwnd_t h) override {
    return x11::sharedConnection().with(std::string(),
                                        [h](::Display* d) { return x11::windowName(d, static_cast<Window>(h)); });
  }
  std::vector<WindowInfo> listWindows() override { return dp::listWindows(); }
  hwnd_t mainAppHwnd() override {
    hwnd_t cached = card_.load();
    if (cached && x11::sharedConnection().with(
                      false, [cached](::Display* d) { return x11::mapped(d, static_cast<Window>(cached)); })) {
      return cached;
    }
    const hwnd_t found = x11::sharedConnection().with(
        hwnd_t{0}, [](::Display* d) { return static_cast<hwnd_t>(x11::findOwnWindow(d, kCardTitle)); });
    card_.store(found);
    return found;
  }
  rect virtualDesktop() override {
    return x11::sharedConnection().with(rect{}, [](::Display* d) { return x11::screenRect(d); });
  }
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

 private:
  std::atomic<hwnd_t> card_{0};
};

}  // namespace

NativeOps& platformNativeOps() {
  static X11NativeOps ops;
  return ops;
}

}  // namespace dp
