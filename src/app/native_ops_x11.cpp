// The native side of the bridge on Linux (X11): the desktop's shared calls
// (each in its own *_x11.cpp beside the portable decision) plus titles, the
// card's window and the screen's bounds over the shared X connection, and
// the global shortcuts through key grabs.
#include <atomic>

#include "app/card_window.h"
#include "app/desktop_native_ops.h"
#include "app/hotkeys_x11.h"
#include "x11/shared_connection.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

constexpr const char* kCardTitle = "DuskPane";

// The quick questions asked from calls and the tick go over the shared
// connection; the controller keeps its own.
class X11NativeOps final : public DesktopNativeOps {
 public:
  std::string windowTitle(hwnd_t h) override {
    return x11::sharedConnection().with(std::string(),
                                        [h](::Display* d) { return x11::windowName(d, static_cast<Window>(h)); });
  }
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
  std::vector<rect> monitors() override { return monitorRects(); }
  bool workAreaNear(const rect& r, rect& out) override { return workAreaNearRect(r, out); }
  bool logicalDockMargin() override { return true; }

  void setHotkeys(bool startPause, bool dim, std::function<void(int)> onHotkey) override {
    globalHotkeys().apply(startPause, dim, std::move(onHotkey));
  }
  void setHotkeyCombos(bool startPause, bool dim, const KeyCombo& startPauseKeys, const KeyCombo& dimKeys,
                       std::function<void(int)> onHotkey) override {
    globalHotkeys().apply(startPause, dim, startPauseKeys, dimKeys, std::move(onHotkey));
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
