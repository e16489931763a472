#include <windows.h>

#include <mutex>
#include <vector>

#include "win32/winapi.h"

namespace dp {

std::atomic<hwnd_t> mainHwndCache{0};

namespace {
std::mutex mainHwndMu;
hwnd_t mainEnumFound = 0;  // guarded by mainHwndMu

HWND H(hwnd_t h) { return reinterpret_cast<HWND>(h); }

BOOL CALLBACK mainEnumProc(HWND hwnd, LPARAM) {
  // Nothing may unwind through EnumWindows: a window whose title cannot be
  // read (out of memory) is simply not the card.
  try {
    hwnd_t h = reinterpret_cast<hwnd_t>(hwnd);
    if (windowPID(h) != currentPID()) return TRUE;
    if (!visible(h)) return TRUE;
    if (className(h) == "DuskPaneSmoke") return TRUE;
    if (windowTitle(h) == "DuskPane") {
      mainEnumFound = h;
      return FALSE;
    }
  } catch (...) {
  }
  return TRUE;
}
}  // namespace

rect virtualDesktop() {
  int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
  int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return virtualDesktopFrom(x, y, w, h);
}

hwnd_t mainAppHwnd() {
  hwnd_t cached = mainHwndCache.load();
  if (cached != 0) {
    if (IsWindow(H(cached))) return cached;
    mainHwndCache.compare_exchange_strong(cached, 0);
  }
  std::lock_guard<std::mutex> lk(mainHwndMu);
  mainEnumFound = 0;
  EnumWindows(mainEnumProc, 0);
  if (mainEnumFound != 0) mainHwndCache.store(mainEnumFound);
  return mainEnumFound;
}

std::string windowTitle(hwnd_t h) {
  // GetWindowTextW reads another program's caption without sending it a
  // message (GetWindowTextLengthW sends one, and a hung kept window would
  // then stall every state push). A caption that fills the buffer may be
  // longer: read again with more room.
  std::vector<wchar_t> buf(256, 0);
  for (;;) {
    const int n = GetWindowTextW(H(h), buf.data(), static_cast<int>(buf.size()));
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) + 1 < buf.size() || buf.size() >= 32768) {
      return utf8FromUtf16(reinterpret_cast<const char16_t*>(buf.data()), static_cast<std::size_t>(n));
    }
    buf.assign(buf.size() * 2, 0);
  }
}

std::string className(hwnd_t h) {
  wchar_t buf[256] = {};
  GetClassNameW(H(h), buf, 256);
  return utf8FromUtf16(reinterpret_cast<const char16_t*>(buf), 256);
}

std::uint32_t windowPID(hwnd_t h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(H(h), &pid);
  return pid;
}

std::uint32_t currentPID() { return GetCurrentProcessId(); }
std::uint32_t currentThreadID() { return GetCurrentThreadId(); }
bool visible(hwnd_t h) { return IsWindowVisible(H(h)) != 0; }
bool iconic(hwnd_t h) { return IsIconic(H(h)) != 0; }
bool isTopmostWindow(hwnd_t h) { return (GetWindowLongW(H(h), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

}  // namespace dp
