// Another program's windows for the dimming tests: opens, moves, minimises
// and closes titled top-level windows on request, one command per line on
// standard input, one answer line on standard output.
//   open X Y W H TITLE...   -> "HWND PID" (decimal)
//   move HWND X Y W H       -> "ok"
//   min HWND | restore HWND | close HWND | topmost HWND -> "ok"
//   quit (or end of input)  -> the program ends
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "win32/winapi.h"

namespace {

constexpr UINT kRun = WM_APP + 1;
constexpr UINT kZOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;

struct Command {
  std::string line;
  std::string answer;
};

HWND fromText(const std::string& s) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(s))); }

void run(Command& c) {
  std::istringstream in(c.line);
  std::string op;
  in >> op;
  c.answer = "ok";
  if (op == "open") {
    int x, y, w, h;
    in >> x >> y >> w >> h;
    std::string title;
    std::getline(in >> std::ws, title);
    auto t = dp::utf16ptr(title);
    HWND hwnd = CreateWindowExW(0, L"DpHelperWin", reinterpret_cast<const wchar_t*>(t.ptr()),
                                WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    c.answer = std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) + " " + std::to_string(GetCurrentProcessId());
    return;
  }
  std::string hs;
  in >> hs;
  if (hs.empty()) {
    c.answer = "error";
    return;
  }
  HWND h = fromText(hs);
  if (op == "move") {
    int x, y, w, hh;
    in >> x >> y >> w >> hh;
    MoveWindow(h, x, y, w, hh, TRUE);
  } else if (op == "min") {
    ShowWindow(h, SW_MINIMIZE);
  } else if (op == "restore") {
    ShowWindow(h, SW_RESTORE);
  } else if (op == "close") {
    // Minimised first: Wine unmaps a shown window slowly when no window
    // manager runs, an iconic one at once.
    ShowWindow(h, SW_SHOWMINNOACTIVE);
    DestroyWindow(h);
  } else if (op == "topmost") {
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, kZOnly);
  } else {
    c.answer = "error";
  }
}

LRESULT CALLBACK ctlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRun) {
    try {
      run(*reinterpret_cast<Command*>(lp));
    } catch (...) {
      reinterpret_cast<Command*>(lp)->answer = "error";
    }
    return 0;
  }
  if (msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int main() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"DpHelperWin";
  RegisterClassExW(&wc);
  WNDCLASSEXW cc{};
  cc.cbSize = sizeof(cc);
  cc.lpfnWndProc = ctlProc;
  cc.hInstance = inst;
  cc.lpszClassName = L"DpHelperCtl";
  RegisterClassExW(&cc);
  HWND ctl = CreateWindowExW(0, L"DpHelperCtl", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);

  std::thread reader([ctl] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "quit") break;
      Command c{line, {}};
      SendMessageW(ctl, kRun, 0, reinterpret_cast<LPARAM>(&c));
      std::printf("%s\n", c.answer.c_str());
      std::fflush(stdout);
    }
    PostMessageW(ctl, WM_CLOSE, 0, 0);
  });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  reader.join();
  return 0;
}
