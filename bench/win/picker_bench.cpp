// Figures for the picker under Wine: the whole enumeration over 50 windows of
// another process, the per-window step with a real 32x32 icon, and the icon
// conversion alone. Run: <build>/bench/picker_bench.exe (finds the helper in
// DP_TOOLS_DIR, else in ../tools beside this program).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "minibench.h"
#include "picker/icons.h"
#include "picker/windowlist.h"
#include "tools/dp_pickerwin_icons.h"
#include "win/picker_helper.h"

namespace {

void findTools() {
  if (std::getenv("DP_TOOLS_DIR")) return;
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  p = p.substr(0, p.find_last_of(L"\\/"));
  p = p.substr(0, p.find_last_of(L"\\/")) + L"\\tools";
  char narrow[MAX_PATH * 3] = {};
  WideCharToMultiByte(CP_UTF8, 0, p.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
  _putenv_s("DP_TOOLS_DIR", narrow);
}

LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

}  // namespace

int main() {
  findTools();
  constexpr int kWindows = 50;
  dpt::PickerHelper helper("dpBench" + std::to_string(GetCurrentProcessId()) + " bench " + std::to_string(kWindows));
  if (!helper.ready()) {
    std::fprintf(stderr, "helper did not start\n");
    return 1;
  }
  std::size_t listed = dp::listWindows().size();
  double ns = minibench::run("listWindows (" + std::to_string(listed) + " listed)", [] { dp::listWindows(); });
  std::printf("%-48s %10s %14.1f ns/window\n", "listWindows per listed window", "", ns / static_cast<double>(listed));

  // The same per-window step on a window whose icon does come back (in this
  // process WM_GETICON travels; across processes Wine drops it).
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = plainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PickerBench";
  RegisterClassExW(&wc);
  dp::Icon icon(dpt::makeIcon(32, 32, dpt::IconKind::Alpha));
  dp::Window w(CreateWindowExW(0, L"PickerBench", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr));
  SendMessageW(w.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
  auto h = reinterpret_cast<dp::hwnd_t>(w.get());
  minibench::run("window step: facts + getWindowIcon + iconToDataURL", [h] {
    volatile bool v = dp::visible(h);
    (void)v;
    std::string t = dp::windowTitle(h);
    std::string url = dp::iconToDataURL(dp::getWindowIcon(h));
    if (url.empty()) std::abort();
  });
  auto hi = reinterpret_cast<dp::hicon_t>(icon.get());
  minibench::run("iconToDataURL 32x32", [hi] {
    if (dp::iconToDataURL(hi).empty()) std::abort();
  });
  // The share of that which is ours rather than the system's: pixels to PNG
  // to base64 (the rest is GetIconInfo, GetDC and GetDIBits).
  auto px = dpt::iconPattern(32, 32, true);
  minibench::run("bgraToDataURL 32x32 (PNG + base64 only)", [&px] {
    if (dp::bgraToDataURL(px.data(), 32, 32).empty()) std::abort();
  });
  return 0;
}
