#pragma once
// `duskpane.exe --self-test` proves the card against the installed WebView2
// runtime on a machine where the real card may be running (a developer's, a
// CI runner's). It must leave that card alone: its files lie in a folder of
// their own, and it neither undoes a banner mute, nor gives banners back,
// nor takes the global shortcuts.
#include "app/native_ops.h"

namespace dp {

// True when this process runs the self-test (Windows; set before main).
bool selfTestRun();

// The platform's operations with banners and shortcuts left alone (the
// base's setMuteToasts stores the setting and reaches banners through us).
// A new operation of NativeOps must be forwarded here too, or the
// self-test gets its neutral answer.
class SelfTestOps final : public NativeOps {
 public:
  explicit SelfTestOps(NativeOps& real) : real_(real) {}

  void startNativeLoop() override { real_.startNativeLoop(); }
  bool stopNativeLoop() override { return real_.stopNativeLoop(); }
  void post(unsigned msg, std::uintptr_t wParam) override { real_.post(msg, wParam); }
  void wireHooks(const DimmingHooks& hooks) override { real_.wireHooks(hooks); }
  std::vector<hwnd_t> targetsSnapshot() override { return real_.targetsSnapshot(); }
  bool hasTargets() override { return real_.hasTargets(); }
  bool smokeOn() override { return real_.smokeOn(); }
  void hideSmoke() override { real_.hideSmoke(); }
  void restoreStaleBannerMute() override {}
  void setBannersMuted(bool) override {}
  std::string windowTitle(hwnd_t h) override { return real_.windowTitle(h); }
  std::vector<WindowInfo> listWindows() override { return real_.listWindows(); }
  hwnd_t mainAppHwnd() override { return real_.mainAppHwnd(); }
  rect virtualDesktop() override { return real_.virtualDesktop(); }
  bool workArea(hwnd_t h, rect& out) override { return real_.workArea(h, out); }
  rect windowRect(hwnd_t h) override { return real_.windowRect(h); }
  void moveWindowTo(hwnd_t h, std::int32_t x, std::int32_t y) override { real_.moveWindowTo(h, x, y); }
  void disableDwmBorder(hwnd_t h) override { real_.disableDwmBorder(h); }
  void setDimAlpha(int alpha) override { real_.setDimAlpha(alpha); }
  void setHotkeys(bool, bool, std::function<void(int)>) override {}
  HotkeysTaken hotkeysTaken() override { return {}; }
  void stopHotkeys() override {}

 private:
  NativeOps& real_;
};

}  // namespace dp
