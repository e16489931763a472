// The Win32 side of the card geometry against a real frameless window titled
// "DuskPane": its monitor's work area, its rectangle, moving it, the DWM
// border call, and docking through the App.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/card_window.h"
#include "win32/placement.h"
#include "win32/winapi.h"
#include "unit/app_fakes.h"

namespace dp {
namespace {

constexpr wchar_t kClass[] = L"DuskPaneCardWindowTest";

LRESULT CALLBACK testProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// A frameless card of the given size at the given place, destroyed with the test.
class Card {
 public:
  Card(int x, int y, int w, int h) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = testProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, kClass, L"DuskPane", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    pump();
    mainHwndCache.store(0);
  }
  ~Card() {
    if (hwnd_) DestroyWindow(hwnd_);
    mainHwndCache.store(0);
  }
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;
  hwnd_t id() const { return reinterpret_cast<hwnd_t>(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  RECT rc() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return r;
  }
  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

 private:
  HWND hwnd_ = nullptr;
};

// Sizes and positions from the real window (the test process is not DPI
// aware under Wine, so one pixel is one device-independent pixel).
class RealShell : public fake::Shell {
 public:
  explicit RealShell(HWND h) : h_(h) {}
  void size(int& w, int& h) override {
    RECT r{};
    GetWindowRect(h_, &r);
    w = r.right - r.left;
    h = r.bottom - r.top;
  }
  void setSize(int w, int h) override {
    SetWindowPos(h_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void position(int& x, int& y) override {
    RECT r{};
    GetWindowRect(h_, &r);
    x = r.left;
    y = r.top;
  }

 private:
  HWND h_;
};

class Win32Ops : public NativeOps {
 public:
  hwnd_t mainAppHwnd() override { return dp::mainAppHwnd(); }
  rect virtualDesktop() override { return dp::virtualDesktop(); }
  bool workArea(hwnd_t h, rect& out) override { return workAreaOfWindow(h, out); }
  rect windowRect(hwnd_t h) override { return windowRectOf(h); }
  void moveWindowTo(hwnd_t h, std::int32_t x, std::int32_t y) override { dp::moveWindowTo(h, x, y); }
  void disableDwmBorder(hwnd_t h) override { dp::disableDwmBorder(h); }
};

TEST(CardWindow, WorkAreaIsTheMonitorsWorkArea) {
  Card card(200, 150, 300, 330);
  ASSERT_NE(card.id(), 0u);
  rect wa;
  ASSERT_TRUE(workAreaOfWindow(card.id(), wa));
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(card.hwnd(), MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(wa, (rect{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom}));
  EXPECT_GT(wa.Right - wa.Left, 0);
  EXPECT_GT(wa.Bottom - wa.Top, 0);
}

TEST(CardWindow, MovesWithoutResizing) {
  Card card(200, 150, 300, 330);
  const rect before = windowRectOf(card.id());
  EXPECT_EQ(before, (rect{200, 150, 500, 480}));
  moveWindowTo(card.id(), 123, 77);
  EXPECT_EQ(windowRectOf(card.id()), (rect{123, 77, 423, 407}));
  // Topmost stays topmost: the z-order is left alone.
  EXPECT_TRUE(GetWindowLongW(card.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST(CardWindow, BorderColourCallIsHarmless) {
  Card card(200, 150, 300, 330);
  disableDwmBorder(card.id());
  disableDwmBorder(0);  // no window: nothing happens
  EXPECT_EQ(windowRectOf(card.id()), (rect{200, 150, 500, 480}));
}

TEST(CardWindow, RunningCardDocksInTheCornerAndComesBack) {
  fake::useTempCacheDir();
  Card card(240, 180, 300, 330);
  ASSERT_EQ(mainAppHwnd(), card.id());
  RealShell shell(card.hwnd());
  Win32Ops ops;
  pomodoro model;
  model.setAutoFocus(false);
  App app(model, ops, &shell);
  app.timing.tick = std::chrono::hours(1);
  app.timing.borderRepeats = 0;
  app.startup(shell);

  rect wa;
  ASSERT_TRUE(workAreaOfWindow(card.id(), wa));
  app.Start();
  Card::pump();
  RECT r = card.rc();
  EXPECT_EQ(r.right - r.left, 270);
  EXPECT_EQ(r.bottom - r.top, 172);
  EXPECT_EQ(r.right, wa.Right - 16);
  EXPECT_EQ(r.bottom, wa.Bottom - 16);
  EXPECT_TRUE(app.docked);

  app.Stop();
  Card::pump();
  r = card.rc();
  EXPECT_EQ(r.left, 240);
  EXPECT_EQ(r.top, 180);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 330);
  EXPECT_FALSE(app.docked);
  app.shutdown();
}

// A minimised card keeps being minimised while the program moves and sizes
// it, and comes back where and as large as it was last asked to be.
TEST(CardWindow, AMinimisedCardComesBackWhereItWasMovedAndAsLargeAsItWasMade) {
  Card card(200, 150, 300, 330);
  ShowWindow(card.hwnd(), SW_MINIMIZE);
  Card::pump();
  ASSERT_TRUE(IsIconic(card.hwnd()));
  rect r;
  ASSERT_TRUE(restoredRect(card.id(), r));
  EXPECT_EQ(r, (rect{200, 150, 500, 480}));
  EXPECT_EQ(windowRectOf(card.id()), (rect{200, 150, 500, 480}));

  moveWindowTo(card.id(), 640, 410);
  placeWindow(card.id(), rect{640, 410, 640 + 420, 410 + 460});
  moveWindowTo(card.id(), 700, 420);
  Card::pump();
  EXPECT_TRUE(IsIconic(card.hwnd()));
  EXPECT_EQ(windowRectOf(card.id()), (rect{700, 420, 1120, 880}));

  ShowWindow(card.hwnd(), SW_RESTORE);
  Card::pump();
  RECT back = card.rc();
  EXPECT_EQ(back.left, 700);
  EXPECT_EQ(back.top, 420);
  EXPECT_EQ(back.right - back.left, 420);
  EXPECT_EQ(back.bottom - back.top, 460);
  // Restored, the same calls act on the window itself.
  placeWindow(card.id(), rect{100, 90, 400, 420});
  EXPECT_EQ(windowRectOf(card.id()), (rect{100, 90, 400, 420}));
}

}  // namespace
}  // namespace dp
