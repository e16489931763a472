// The native side of the bridge on Windows: the desktop's shared calls plus
// titles, the card's window and the desktop's bounds through the Win32 layer,
// and the global shortcuts through RegisterHotKey.
#include "app/desktop_native_ops.h"
#include "app/hotkeys.h"
#include "win32/winapi.h"

namespace dp {

namespace {

class Win32NativeOps final : public DesktopNativeOps {
 public:
  std::string windowTitle(hwnd_t h) override { return dp::windowTitle(h); }
  hwnd_t mainAppHwnd() override { return dp::mainAppHwnd(); }
  rect virtualDesktop() override { return dp::virtualDesktop(); }

  void setHotkeys(bool startPause, bool dim, std::function<void(int)> onHotkey) override {
    globalHotkeys().apply(startPause, dim, std::move(onHotkey));
  }
  void setHotkeyCombos(bool startPause, bool dim, const KeyCombo& startPauseKeys, const KeyCombo& dimKeys,
                       std::function<void(int)> onHotkey) override {
    globalHotkeys().apply(startPause, dim, startPauseKeys, dimKeys, std::move(onHotkey));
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
