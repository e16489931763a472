// The notification icon as the shell receives it: what Shell_NotifyIconW is
// told (recorded in its place), the menu and its commands, the left click,
// the re-add after Explorer restarts, and the removal at stop.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tray_win32.h"

using namespace dp;

namespace {

struct Told {
  DWORD message;
  NOTIFYICONDATAW data;
};

struct Recorder {
  std::mutex mu;
  std::vector<Told> told;
  bool refuseAdd = false;
  Win32Tray::Notify notify() {
    return [this](DWORD m, const NOTIFYICONDATAW& d) {
      std::lock_guard<std::mutex> lk(mu);
      told.push_back({m, d});
      return (m == NIM_ADD && refuseAdd) ? FALSE : TRUE;
    };
  }
  std::vector<Told> take() {
    std::lock_guard<std::mutex> lk(mu);
    return std::move(told);
  }
  // Once at least `n` calls came (the tray handles its posts on its own
  // thread), and a moment more for any that should not have come.
  std::vector<Told> take(std::size_t n) {
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard<std::mutex> lk(mu);
        if (told.size() >= n) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return take();
  }
};

// Sends through the tray's own thread and waits for it to be handled.
void send(HWND h, UINT msg, WPARAM w = 0, LPARAM l = 0) { SendMessageW(h, msg, w, l); }

std::wstring tipOf(const NOTIFYICONDATAW& d) { return d.szTip; }

// The icon's pixel at (x, y): alpha in the top byte.
std::uint32_t pixel(HICON icon, int x, int y) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0xDEADBEEF;
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  std::vector<std::uint32_t> px(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = bm.bmWidth;
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return px[static_cast<std::size_t>(y) * bm.bmWidth + x];
}

TrayLook focusLook(const char* tip = "Focus \u00b7 12 min left") {
  TrayLook l;
  l.kind = TrayKind::focus;
  l.tip = tip;
  l.running = true;
  l.idle = false;
  return l;
}

TEST(TrayIcon, AddedWithVersion4ThenModifiedOnlyWhenTheLookChanges) {
  Recorder rec;
  std::vector<TrayCommand> commands;
  Win32Tray tray(rec.notify());
  ASSERT_TRUE(tray.start(TrayLook{}, [&](TrayCommand c) { commands.push_back(c); }));
  HWND h = tray.window();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(IsWindowVisible(h));
  auto told = rec.take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].message, static_cast<DWORD>(NIM_ADD));
  const NOTIFYICONDATAW& add = told[0].data;
  EXPECT_EQ(add.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(add.hWnd, h);
  EXPECT_EQ(add.uID, Win32Tray::kIconId);
  EXPECT_EQ(add.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
  EXPECT_EQ(add.uCallbackMessage, Win32Tray::kMsgCallback);
  EXPECT_NE(add.hIcon, nullptr);
  EXPECT_EQ(tipOf(add), L"DuskPane");
  EXPECT_EQ(told[1].message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_EQ(told[1].data.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
  EXPECT_TRUE(tray.shown());

  // The same look again: the shell is not bothered (the change after it is
  // the only call).
  tray.update(TrayLook{});
  // Work starts: a new icon and tooltip; the minute after, the tooltip alone.
  tray.update(focusLook());
  told = rec.take(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(told[0].data.uFlags & NIF_ICON, static_cast<UINT>(NIF_ICON));
  EXPECT_EQ(tipOf(told[0].data), L"Focus \u00b7 12 min left");
  tray.update(focusLook("Focus \u00b7 11 min left"));
  told = rec.take(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].data.uFlags & NIF_ICON, 0u);
  EXPECT_EQ(tipOf(told[0].data), L"Focus \u00b7 11 min left");

  tray.stop();
  told = rec.take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(told[0].data.hWnd, h);
  EXPECT_EQ(told[0].data.uID, Win32Tray::kIconId);
  EXPECT_FALSE(IsWindow(h));
  tray.stop();  // twice is harmless
  EXPECT_TRUE(rec.take().empty());
}

TEST(TrayIcon, TheShapeTellsTheStateNotTheColourAlone) {
  // The centre is lit on a disc and empty in a ring: the icon handed over is
  // the state's.
  Recorder rec;
  Win32Tray tray(rec.notify());
  ASSERT_TRUE(tray.start(TrayLook{}, nullptr));
  const int size = GetSystemMetrics(SM_CXSMICON);
  auto told = rec.take();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(pixel(told[0].data.hIcon, size / 2, size / 2) >> 24, 0u);
  tray.update(focusLook());
  told = rec.take(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(pixel(told[0].data.hIcon, size / 2, size / 2) >> 24, 255u);
  tray.stop();
}

TEST(TrayIcon, ExplorerRestartedOrLateGetsTheIconAgain) {
  Recorder rec;
  rec.refuseAdd = true;  // no notification area yet, as early at login
  Win32Tray tray(rec.notify());
  ASSERT_TRUE(tray.start(TrayLook{}, nullptr));
  EXPECT_FALSE(tray.shown());
  EXPECT_EQ(rec.take().size(), 1u);  // the refused add, no version
  // The look changes meanwhile: nothing is sent to a shell without the icon.
  tray.update(focusLook());
  EXPECT_TRUE(rec.take(1).empty());

  rec.refuseAdd = false;
  send(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"));
  auto told = rec.take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(tipOf(told[0].data), L"Focus \u00b7 12 min left");  // the look of now
  EXPECT_EQ(told[1].message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_TRUE(tray.shown());

  // Explorer restarted again: added again.
  send(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"));
  told = rec.take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].message, static_cast<DWORD>(NIM_ADD));
  tray.stop();
}

TEST(TrayIcon, LeftClickShowsTheCardAndTheMenuCommandsArriveAsCommands) {
  Recorder rec;
  std::mutex mu;
  std::vector<TrayCommand> got;
  Win32Tray tray(rec.notify());
  ASSERT_TRUE(tray.start(TrayLook{}, [&](TrayCommand c) {
    std::lock_guard<std::mutex> lk(mu);
    got.push_back(c);
  }));
  HWND h = tray.window();
  // Version 4: the event in the low word of lParam, the icon's id above it.
  send(h, Win32Tray::kMsgCallback, 0, MAKELPARAM(NIN_SELECT, Win32Tray::kIconId));
  send(h, Win32Tray::kMsgCallback, 0, MAKELPARAM(NIN_KEYSELECT, Win32Tray::kIconId));
  send(h, Win32Tray::kMsgCallback, 0, MAKELPARAM(WM_MOUSEMOVE, Win32Tray::kIconId));
  for (int id : {kTrayMenuStartPause, kTrayMenuStop, kTrayMenuDim, kTrayMenuShow, kTrayMenuQuit, 99}) {
    send(h, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
  tray.stop();
  const std::vector<TrayCommand> want = {TrayCommand::show,  TrayCommand::show, TrayCommand::startPause,
                                         TrayCommand::stop,  TrayCommand::dim,  TrayCommand::show,
                                         TrayCommand::quit};
  EXPECT_EQ(got, want);
}

TEST(TrayIcon, TheMenuFollowsTheLook) {
  struct Want {
    UINT id;
    std::wstring text;
    bool grayed, checked;
  };
  auto read = [](HMENU m) {
    std::vector<Want> out;
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
      wchar_t buf[64] = {};
      MENUITEMINFOW mi{};
      mi.cbSize = sizeof mi;
      mi.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
      mi.dwTypeData = buf;
      mi.cch = 63;
      GetMenuItemInfoW(m, static_cast<UINT>(i), TRUE, &mi);
      if (mi.fType & MFT_SEPARATOR) continue;
      out.push_back({mi.wID, buf, (mi.fState & MFS_GRAYED) != 0, (mi.fState & MFS_CHECKED) != 0});
    }
    return out;
  };
  auto same = [](const std::vector<Want>& a, const std::vector<Want>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].grayed != b[i].grayed || a[i].checked != b[i].checked)
        return false;
    }
    return true;
  };
  HMENU idle = Win32Tray::buildMenu(TrayLook{});
  EXPECT_TRUE(same(read(idle), {{kTrayMenuStartPause, L"Start", false, false},
                                {kTrayMenuStop, L"Stop", true, false},
                                {kTrayMenuDim, L"Dimming", false, false},
                                {kTrayMenuShow, L"Show card", false, false},
                                {kTrayMenuQuit, L"Quit", false, false}}));
  EXPECT_EQ(GetMenuDefaultItem(idle, FALSE, 0), static_cast<UINT>(kTrayMenuShow));
  DestroyMenu(idle);
  TrayLook running = focusLook();
  running.dimming = true;
  HMENU busy = Win32Tray::buildMenu(running);
  EXPECT_TRUE(same(read(busy), {{kTrayMenuStartPause, L"Pause", false, false},
                                {kTrayMenuStop, L"Stop", false, false},
                                {kTrayMenuDim, L"Dimming", false, true},
                                {kTrayMenuShow, L"Show card", false, false},
                                {kTrayMenuQuit, L"Quit", false, false}}));
  DestroyMenu(busy);
}

}  // namespace
