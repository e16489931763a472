// Windows of another program for the random walk: opened, moved, resized,
// minimised, restored, made topmost, closed, and hung for a while (its thread
// stops answering messages). One JSON command per input line, one answer each.
#include <windows.h>

#include <map>

#include "e2e_stdio.h"

using nlohmann::json;
using namespace dp::e2e;

namespace {

constexpr wchar_t kClass[] = L"DpSoakWindow";
constexpr UINT_PTR kHangTimer = 0x5A;
std::map<std::string, HWND> windows;
DWORD hangMs = 0;

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) {
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// The hang starts once the command's answer is out: the UI thread sleeps.
void CALLBACK hangNow(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  Sleep(hangMs);
}

json run(const json& cmd) {
  const std::string c = cmd.value("cmd", "");
  const std::string title = cmd.value("title", "");
  int x = cmd.value("x", 100), y = cmd.value("y", 100), w = cmd.value("w", 400), h = cmd.value("h", 300);
  if (c == "open") {
    HWND hw = CreateWindowExW(0, kClass, wide(title).c_str(), WS_OVERLAPPEDWINDOW, x, y, w, h, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!hw) return {{"error", "cannot create the window"}};
    ShowWindow(hw, SW_SHOWNORMAL);
    UpdateWindow(hw);
    windows[title] = hw;
    return {{"hwnd", hwndText(hw)}};
  }
  if (c == "hang") {
    hangMs = cmd.value("ms", 1000u);
    SetTimer(nullptr, kHangTimer, 1, hangNow);
    return {{"ok", true}};
  }
  // Another program's window (the card) by its handle: minimise and restore only.
  if (cmd.contains("hwnd") && (c == "minimise" || c == "restore")) {
    ShowWindow(hwndFrom(cmd["hwnd"]), c == "minimise" ? SW_MINIMIZE : SW_RESTORE);
    return {{"ok", true}};
  }
  auto it = windows.find(title);
  if (it == windows.end()) return {{"error", "no such window"}};
  HWND hw = it->second;
  if (c == "move") {
    SetWindowPos(hw, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (c == "minimise") {
    ShowWindow(hw, SW_MINIMIZE);
  } else if (c == "restore") {
    ShowWindow(hw, SW_RESTORE);
  } else if (c == "topmost") {
    SetWindowPos(hw, cmd.value("on", true) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else if (c == "close") {
    DestroyWindow(hw);
    windows.erase(it);
  } else {
    return {{"error", "unknown command"}};
  }
  return {{"ok", true}};
}

}  // namespace

int main() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  return serveCommands(run);
}
