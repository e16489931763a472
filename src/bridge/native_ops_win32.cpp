// The native side of the bridge on Windows.
#include "bridge/card_window.h"
#include "bridge/native_ops.h"
#include "dimming/winapi.h"

namespace dp {

namespace {

// Each override hands its call straight to the free function of the same purpose, adding no state
// or checks of its own.
class Win32NativeOps final : public NativeOps {
 public:
  std::string windowTitle(hwnd_t h) override { return dp::windowTitle(h); }
  hwnd_t mainAppHwnd() override { return dp::mainAppHwnd(); }
  rect virtualDesktop() override { return dp::virtualDesktop(); }
  bool workArea(hwnd_t h, rect& out) override { return workAreaOfWindow(h, out); }
  rect windowRect(hwnd_t h) override { return windowRectOf(h); }
  void moveWindowTo(hwnd_t h, std::int32_t x, std::int32_t y) override { dp::moveWindowTo(h, x, y); }
  void disableDwmBorder(hwnd_t h) override { dp::disableDwmBorder(h); }
};

}  // namespace

NativeOps& platformNativeOps() {
  // One function-local instance, built on the first call, serves every caller by reference for the
  // rest of the process.
  static Win32NativeOps ops;
  return ops;
}

}  // namespace dp
