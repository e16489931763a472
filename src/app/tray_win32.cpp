/*
 * Shows the notification icon on Windows from a hidden window on a thread of its own. start
 * launches run and waits until the window exists and the icon was tried. update stores the wanted
 * look in want_ under mu_ and posts a message, and stop posts the removal and waits for run to
 * clear hwnd_. have_, icon_ and haveAny_ are touched only on the tray thread. Clicks and menu
 * choices come back through wndProc and handle, which pass commands to the stored callback.
 */
#include "app/tray_win32.h"

#include <windowsx.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include "base/log.h"
#include "win32/winapi.h"

namespace dp {

namespace {

constexpr wchar_t kClassName[] = L"DuskPaneTray";
// Posted from other threads to the tray window: the first makes it apply want_, the second makes
// it remove the icon and destroy itself.
constexpr UINT kMsgUpdate = WM_APP + 2;
constexpr UINT kMsgStop = WM_APP + 3;
// How long stop waits for a menu action in flight before it lets go.
constexpr auto kStopWait = std::chrono::seconds(2);

std::wstring wide(const std::string& utf8) {
  const Utf16 u = utf16ptr(utf8);
  return std::wstring(u.text.begin(), u.text.end());
}

Icon makeIcon(TrayKind kind) {
  const int size = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
  const std::vector<std::uint32_t> px = trayIconPixels(kind, size);
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = size;
  h.bV5Height = -size;  // top down, as the pixels are
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  // With BI_BITFIELDS and these masks, each 32-bit value reads as alpha in the top byte, then red,
  // green and blue.
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  WindowDc screen(nullptr);
  Bitmap colour(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return Icon{};
  std::memcpy(bits, px.data(), px.size() * sizeof(std::uint32_t));
  // CreateIconIndirect needs a mask even so; with a 32-bit colour bitmap that has alpha, the alpha
  // decides what is transparent.
  Bitmap mask(CreateBitmap(size, size, 1, 1, nullptr));
  if (!mask) return Icon{};
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  // The system copies both bitmaps into the icon, so colour and mask may be released when they go
  // out of scope.
  return Icon(CreateIconIndirect(&info));
}

}  // namespace

Win32Tray::Win32Tray(Notify notify) : notify_(std::move(notify)) {
  if (!notify_) {
    // Shell_NotifyIconW takes a non-const pointer, so the default passes a copy.
    notify_ = [](DWORD message, const NOTIFYICONDATAW& data) {
      NOTIFYICONDATAW copy = data;
      return Shell_NotifyIconW(message, &copy);
    };
  }
}

// Ends the thread before the members it uses are destroyed.
Win32Tray::~Win32Tray() { stop(); }

bool Win32Tray::start(const TrayLook& look, std::function<void(TrayCommand)> onCommand) {
  // A second start keeps the thread, the first handler and the current look; it only reports
  // whether the window exists.
  if (thread_.joinable()) return hwnd_.load() != nullptr;
  onCommand_ = std::move(onCommand);
  {
    std::lock_guard<std::mutex> lk(mu_);
    want_ = look;
    ready_ = false;
  }
  thread_ = std::thread([this] { run(); });
  std::unique_lock<std::mutex> lk(mu_);
  // Waits until run has created the window (or failed to) and tried the first add, so hwnd_ holds
  // the answer.
  cv_.wait(lk, [this] { return ready_; });
  return hwnd_.load() != nullptr;
}

void Win32Tray::update(const TrayLook& look) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // An unchanged look posts nothing, so a state sent each second costs no message while the
    // tooltip stays the same.
    if (want_ == look) return;
    want_ = look;
  }
  if (HWND h = hwnd_.load()) PostMessageW(h, kMsgUpdate, 0, 0);
}

void Win32Tray::stop() {
  if (!thread_.joinable()) return;
  // The window removes the icon and destroys itself on its own thread; its loop then ends and run
  // sets hwnd_ to null, which is what the wait below looks for.
  if (HWND h = hwnd_.load()) PostMessageW(h, kMsgStop, 0, 0);
  // A menu action still running (one that waits on a shutting-down card)
  // must not hold the exit: after the wait the thread ends by itself.
  std::unique_lock<std::mutex> lk(mu_);
  const bool ended = cv_.wait_for(lk, kStopWait, [this] { return hwnd_.load() == nullptr; });
  lk.unlock();
  if (ended) {
    thread_.join();
  } else {
    logf("tray: a menu action is still running at exit");
    // The icon still goes: the shell takes the removal from any thread.
    if (HWND h = hwnd_.load(); h && shown_.exchange(false)) {
      NOTIFYICONDATAW d{};
      d.cbSize = sizeof d;
      d.hWnd = h;
      d.uID = kIconId;
      notify_(NIM_DELETE, d);
    }
    thread_.detach();
  }
}

HMENU Win32Tray::buildMenu(const TrayLook& look) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  for (const TrayMenuItem& item : trayMenu(look)) {
    if (item.id == 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED) | (item.checked ? MF_CHECKED : MF_UNCHECKED);
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(item.id), wide(item.text).c_str());
  }
  // Bold, as the left click's own action.
  SetMenuDefaultItem(menu, kTrayMenuShow, FALSE);
  // The caller owns the menu; showMenu destroys it once tracking ends.
  return menu;
}

void Win32Tray::fill(HWND hwnd, NOTIFYICONDATAW& d, UINT flags) {
  // Reset in full so nothing from an earlier call is sent; the flags choose which fields the shell
  // reads.
  d = NOTIFYICONDATAW{};
  d.cbSize = sizeof d;
  d.hWnd = hwnd;
  d.uID = kIconId;
  d.uFlags = flags;
  d.uCallbackMessage = kMsgCallback;
  d.hIcon = icon_.get();
  const std::wstring tip = wide(have_.tip);
  // At most one less than the buffer is copied and the reset left the last character zero, so a
  // long tip is cut short and stays terminated.
  wcsncpy(d.szTip, tip.c_str(), ARRAYSIZE(d.szTip) - 1);
}

void Win32Tray::add(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    have_ = want_;
  }
  icon_ = makeIcon(have_.kind);
  haveAny_ = true;
  NOTIFYICONDATAW d;
  fill(hwnd, d, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  // Explorer not up yet (early at login): the icon comes with TaskbarCreated.
  if (!notify_(NIM_ADD, d)) {
    // Without the icon, modify only records looks; the TaskbarCreated message calls add again
    // later.
    shown_.store(false);
    return;
  }
  // Version 4 sends the event in the low word of lParam and the point in wParam, which handle
  // relies on.
  d.uVersion = NOTIFYICON_VERSION_4;
  notify_(NIM_SETVERSION, d);
  shown_.store(true);
}

void Win32Tray::modify(HWND hwnd) {
  TrayLook next;
  {
    std::lock_guard<std::mutex> lk(mu_);
    next = want_;
  }
  // haveAny_ false means nothing was applied yet, so even an equal look is applied once.
  if (haveAny_ && next == have_) return;
  UINT flags = NIF_TIP | NIF_SHOWTIP;
  Icon old;
  // A new image is made only when the shape changes; a change of tooltip alone keeps the icon.
  if (!haveAny_ || next.kind != have_.kind) {
    old = std::move(icon_);
    icon_ = makeIcon(next.kind);
    flags |= NIF_ICON;
  }
  have_ = next;
  haveAny_ = true;
  if (!shown_.load()) return;  // the next add shows the new look
  NOTIFYICONDATAW d;
  fill(hwnd, d, flags);
  notify_(NIM_MODIFY, d);
  // `old` goes only now: the shell had it until this call.
}

void Win32Tray::showMenu(HWND hwnd, int x, int y) {
  TrayLook look;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Built from want_, the latest look asked for, even if modify has not applied it yet.
    look = want_;
  }
  HMENU menu = buildMenu(look);
  if (!menu) return;
  // Without the foreground the menu would not close when clicked away.
  SetForegroundWindow(hwnd);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, hwnd, nullptr);
  // Posting a message after the menu closes lets the next click on the icon open it again.
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void Win32Tray::command(TrayCommand c) noexcept {
  // The callback runs on the tray thread inside the message handler, so no other message is
  // handled until it returns; stop's bounded wait allows for this.
  guarded("tray command", [&] {
    if (onCommand_) onCommand_(c);
  });
}

LRESULT CALLBACK Win32Tray::wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    // The pointer passed to CreateWindowExW is stored at WM_NCCREATE. Any message before it goes
    // to DefWindowProcW.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Cleared at the window's last message, so no later call reaches the object.
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->handle(hwnd, msg, wParam, lParam);
}

LRESULT Win32Tray::handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  try {
    // RegisterWindowMessageW answers 0 on failure; the second test keeps message 0 from being
    // taken for TaskbarCreated.
    if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
      // Explorer (re)started: its notification area knows no icon of ours.
      add(hwnd);
      return 0;
    }
    switch (msg) {
      case kMsgCallback:
        // Version 4: the event in the low word, the anchor point in wParam.
        switch (LOWORD(lParam)) {
          case NIN_SELECT:
          case NIN_KEYSELECT:
            command(TrayCommand::show);
            return 0;
          case WM_CONTEXTMENU:
            showMenu(hwnd, GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam));
            return 0;
          default:
            return 0;
        }
      case WM_COMMAND: {
        TrayCommand c;
        // A high word of 0 marks a menu choice, not an accelerator or a control's notice.
        if (HIWORD(wParam) == 0 && trayCommandOf(LOWORD(wParam), c)) command(c);
        return 0;
      }
      case kMsgUpdate:
        modify(hwnd);
        return 0;
      case kMsgStop:
      case WM_ENDSESSION:
        // A false wParam means the session is not ending. When it is ending, the icon is removed
        // but the window is kept.
        if (msg == WM_ENDSESSION && !wParam) return 0;
        if (shown_.exchange(false)) {
          NOTIFYICONDATAW d;
          fill(hwnd, d, 0);
          notify_(NIM_DELETE, d);
        }
        if (msg == kMsgStop) DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        // Ends the GetMessageW loop in run.
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  } catch (...) {
    logf("panic in tray window: %s", "unknown fault");
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Win32Tray::run() {
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Tray::wndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // a second tray in the process finds it registered
  // Hidden and never shown; WS_EX_TOOLWINDOW keeps it off the taskbar and
  // Alt+Tab should anything show it.
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"DuskPane notification icon", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, wc.hInstance, this);
  // The icon is tried before hwnd_ is published, so start returns after the first add. An add that
  // fails waits for TaskbarCreated.
  if (hwnd) add(hwnd);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Stored together with ready_ under mu_, so start's wait sees both at once.
    hwnd_.store(hwnd);
    ready_ = true;
  }
  cv_.notify_all();
  if (!hwnd) {
    logf("tray: no window for the notification icon (error %lu)", GetLastError());
    return;
  }
  MSG m;
  // GetMessageW answers -1 on error, and 0 after PostQuitMessage; either ends the loop.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  icon_.reset();
  {
    std::lock_guard<std::mutex> lk(mu_);
    // A null hwnd_ is what stop waits for; the notify comes after the lock is released.
    hwnd_.store(nullptr);
  }
  cv_.notify_all();
}

Tray* platformTray() {
  // One tray per process, built at the first call; its destructor runs stop at exit.
  static Win32Tray tray;
  return &tray;
}

}  // namespace dp
