#pragma once
// The notification-area icon under Windows: Shell_NotifyIconW (NIM_ADD, then
// NIM_SETVERSION 4) from a hidden top-level window on a thread of its own. A
// top-level window, not a message-only one: only those hear the
// "TaskbarCreated" broadcast, after which the icon is added again (Explorer
// restarted, or came up after the program at login).
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/tray.h"
#include "win32/handles.h"

namespace dp {

class Win32Tray final : public Tray {
 public:
  // What the shell is told; tests record it instead.
  using Notify = std::function<BOOL(DWORD message, const NOTIFYICONDATAW& data)>;
  static constexpr UINT kMsgCallback = WM_APP + 1;
  static constexpr UINT kIconId = 1;

  explicit Win32Tray(Notify notify = nullptr);
  ~Win32Tray() override;

  bool start(const TrayLook& look, std::function<void(TrayCommand)> onCommand) override;
  void update(const TrayLook& look) override;
  void stop() override;

  // The icon is in the notification area now.
  bool shown() const override { return shown_.load(); }
  HWND window() const { return hwnd_.load(); }
  // The popup menu for a look (the caller destroys it).
  static HMENU buildMenu(const TrayLook& look);

 private:
  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
  void run();
  void add(HWND hwnd);
  void modify(HWND hwnd);
  void fill(HWND hwnd, NOTIFYICONDATAW& d, UINT flags);
  void showMenu(HWND hwnd, int x, int y);
  void command(TrayCommand c) noexcept;

  Notify notify_;
  std::function<void(TrayCommand)> onCommand_;
  UINT taskbarCreated_ = 0;
  std::thread thread_;
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<bool> shown_{false};

  std::mutex mu_;  // guards want_, ready_
  std::condition_variable cv_;
  TrayLook want_;
  bool ready_ = false;

  // The tray thread's own: the look the shell has, and its icon.
  TrayLook have_;
  bool haveAny_ = false;
  Icon icon_;
};

}  // namespace dp
