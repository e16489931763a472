// Ordinary application windows for the end-to-end tests ("Mail", "Editor",
// one with a markup title): opened, moved and closed on command. One JSON
// command per input line, one JSON answer per line.
#include <windows.h>

#include <map>

#include "e2e_stdio.h"

using nlohmann::json;
using namespace dp::e2e;

namespace {

constexpr wchar_t kClass[] = L"DpE2eWindow";
// Windows are found by title; a second open with the same title replaces the entry, so move and
// close reach only the newest window of that name.
std::map<std::string, HWND> windows;

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // A close from outside destroys the window at once, with no prompt.
  if (msg == WM_CLOSE) {
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

json run(const json& cmd) {
  const std::string c = cmd.value("cmd", "");
  const std::string title = cmd.value("title", "");
  // Missing fields take defaults: a bare open gives 400 by 300 at (100, 100), and a move without
  // them goes to that same place and size.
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
  auto it = windows.find(title);
  // The title lookup comes before the command name is checked, so an unknown command with an
  // unknown title answers "no such window".
  if (it == windows.end()) return {{"error", "no such window"}};
  if (c == "move") {
    // The window is moved and resized without being restacked or taking focus.
    SetWindowPos(it->second, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    return {{"ok", true}};
  }
  if (c == "close") {
    DestroyWindow(it->second);
    windows.erase(it);
    return {{"ok", true}};
  }
  return {{"error", "unknown command"}};
}

}  // namespace

int main() {
  // Per-monitor awareness keeps x, y, w and h in physical pixels, not scaled by DPI.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);

  return serveCommands(run);
}
