// Reads the Wine desktop for the end-to-end tests: top-level windows by title
// and class, their rectangles and regions, the z-order, work areas and HKCU
// registry values. One JSON command per input line, one JSON answer per line.
// It also minimises or closes a window and presses the program's global
// shortcuts on request, as a user would.
#include <windows.h>

#include <vector>

#include "e2e_stdio.h"

using nlohmann::json;
using namespace dp::e2e;

namespace {

std::string textOf(HWND h) {
  wchar_t buf[512];
  int n = GetWindowTextW(h, buf, 512);
  return narrow(std::wstring(buf, n > 0 ? n : 0));
}

std::string classOf(HWND h) {
  wchar_t buf[256];
  int n = GetClassNameW(h, buf, 256);
  return narrow(std::wstring(buf, n > 0 ? n : 0));
}

json describe(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return {{"hwnd", hwndText(h)},
          {"title", textOf(h)},
          {"class", classOf(h)},
          {"rect", {r.left, r.top, r.right, r.bottom}},
          {"visible", IsWindowVisible(h) != FALSE},
          {"iconic", IsIconic(h) != FALSE},
          {"topmost", (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0},
          {"pid", pid}};
}

// Top-level windows, topmost first (the z-order).
std::vector<HWND> topLevel() {
  std::vector<HWND> all;
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) all.push_back(h);
  return all;
}

bool matches(HWND h, const json& cmd) {
  if (cmd.contains("hwnd")) return h == hwndFrom(cmd["hwnd"]);
  if (cmd.contains("title") && textOf(h) != cmd["title"].get<std::string>()) return false;
  if (cmd.contains("class") && classOf(h) != cmd["class"].get<std::string>()) return false;
  return cmd.contains("title") || cmd.contains("class");
}

HKEY openKey(const json& cmd, REGSAM access, bool create) {
  HKEY k = nullptr;
  std::wstring path = wide(cmd.value("key", ""));
  LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr, &k, nullptr)
                   : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &k);
  return rc == ERROR_SUCCESS ? k : nullptr;
}

json run(const json& cmd) {
  const std::string c = cmd.value("cmd", "");
  if (c == "find") {
    json list = json::array();
    for (HWND h : topLevel())
      if (matches(h, cmd)) list.push_back(describe(h));
    return {{"windows", list}};
  }
  if (c == "zorder") {
    json list = json::array();
    for (HWND h : topLevel())
      if (IsWindowVisible(h)) list.push_back(describe(h));
    return {{"windows", list}};
  }
  if (c == "workarea") {
    HWND h = hwndFrom(cmd["hwnd"]);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi)) return {{"error", "no monitor"}};
    return {{"work", {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom}},
            {"monitor", {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom}}};
  }
  if (c == "region") {
    // Points in screen pixels; the region is relative to the window's corner.
    HWND h = hwndFrom(cmd["hwnd"]);
    RECT r{};
    if (!GetWindowRect(h, &r)) return {{"error", "no such window"}};
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    int kind = GetWindowRgn(h, rgn);
    json inside = json::array();
    for (const auto& p : cmd.value("points", json::array())) {
      int x = p[0].get<int>() - r.left, y = p[1].get<int>() - r.top;
      bool in = kind == ERROR ? (x >= 0 && y >= 0 && x < r.right - r.left && y < r.bottom - r.top)
                              : PtInRegion(rgn, x, y) != FALSE;
      inside.push_back(in);
    }
    DeleteObject(rgn);
    return {{"hasRegion", kind != ERROR}, {"inside", inside}};
  }
  if (c == "regget") {
    HKEY k = openKey(cmd, KEY_QUERY_VALUE, false);
    if (!k) return {{"exists", false}, {"keyExists", false}};
    DWORD type = 0, data = 0, size = sizeof data;
    LONG rc = RegQueryValueExW(k, wide(cmd.value("value", "")).c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return {{"exists", false}, {"keyExists", true}};
    return {{"exists", true}, {"type", type}, {"data", data}};
  }
  if (c == "regset") {
    HKEY k = openKey(cmd, KEY_SET_VALUE, true);
    if (!k) return {{"error", "cannot open the key"}};
    DWORD data = cmd.value("data", 0u);
    RegSetValueExW(k, wide(cmd.value("value", "")).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                   sizeof data);
    RegCloseKey(k);
    return {{"ok", true}};
  }
  if (c == "regdel") {
    HKEY k = openKey(cmd, KEY_SET_VALUE, false);
    if (k) {
      RegDeleteValueW(k, wide(cmd.value("value", "")).c_str());
      RegCloseKey(k);
    }
    return {{"ok", true}};
  }
  if (c == "minimise") {
    ShowWindow(hwndFrom(cmd["hwnd"]), SW_MINIMIZE);
    return {{"ok", true}};
  }
  if (c == "close") {
    PostMessageW(hwndFrom(cmd["hwnd"]), WM_CLOSE, 0, 0);
    return {{"ok", true}};
  }
  if (c == "shortcut") {
    // The key ("space", a letter) with Ctrl+Alt, or with the modifiers "mods"
    // names ("ctrl", "alt", "shift", "super"), as the keyboard gives it to
    // whichever window has the focus.
    const std::string key = cmd.value("key", "");
    WORD vk = key == "space" ? VK_SPACE : 0;
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') vk = static_cast<WORD>('A' + (key[0] - 'a'));
    if (!vk) return {{"error", "unknown key"}};
    std::vector<WORD> keys;
    for (const auto& m : cmd.value("mods", json::array({"ctrl", "alt"}))) {
      const std::string n = m.is_string() ? m.get<std::string>() : "";
      const WORD mv = n == "ctrl" ? VK_CONTROL : n == "alt" ? VK_MENU : n == "shift" ? VK_SHIFT
                      : n == "super" ? VK_LWIN : 0;
      if (!mv) return {{"error", "unknown modifier"}};
      keys.push_back(mv);
    }
    keys.push_back(vk);
    std::vector<INPUT> in(keys.size() * 2);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      in[i].type = INPUT_KEYBOARD;
      in[i].ki.wVk = keys[i];
      INPUT& up = in[in.size() - 1 - i];
      up.type = INPUT_KEYBOARD;
      up.ki.wVk = keys[i];
      up.ki.dwFlags = KEYEVENTF_KEYUP;
    }
    const UINT n = static_cast<UINT>(in.size());
    return {{"ok", SendInput(n, in.data(), sizeof(INPUT)) == n}};
  }
  if (c == "nudge") {
    // A small move of the pointer: input, as far as the idle time goes.
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dx = 1;
    in[1].mi.dx = -1;
    in[0].mi.dwFlags = in[1].mi.dwFlags = MOUSEEVENTF_MOVE;
    return {{"ok", SendInput(2, in, sizeof(INPUT)) == 2}};
  }
  if (c == "lock") {
    // The session changes as the system tells every window registered for
    // it (WM_WTSSESSION_CHANGE: WTS_SESSION_LOCK or WTS_SESSION_UNLOCK).
    HWND w = FindWindowExW(HWND_MESSAGE, nullptr, L"DuskPaneLockWatch", nullptr);
    if (!w) return {{"error", "no lock watch window"}};
    SendMessageW(w, 0x02B1, cmd.value("locked", false) ? 0x7 : 0x8, 1);
    return {{"ok", true}};
  }
  return {{"error", "unknown command"}};
}

}  // namespace

int main() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  return serveCommands(run);
}
