// Windows of another process for the picker tests.
//   dp_pickerwin TAG          the picker cases below
//   dp_pickerwin TAG bench N  N plain windows with 32x32 icons
// Every title starts with TAG so a test finds its own windows among the
// desktop's. Prints "NAME HWND" lines, then "ready". Commands on stdin:
// "hang" stops the hung window's thread pumping until "unhang" ("hung" and
// "unhung" answer); end of input or "quit" ends the process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "dp_pickerwin_icons.h"

namespace {

constexpr UINT kMsgHang = WM_APP + 1;
HANDLE hangEntered = nullptr;
HANDLE hangRelease = nullptr;
std::vector<HICON> icons;  // live for the whole process

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n) - 1);
  return w;
}

HICON keep(HICON i) {
  icons.push_back(i);
  return i;
}

HICON answeredIcon = nullptr;

LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Answers WM_GETICON itself, for ICON_SMALL2 only.
LRESULT CALLBACK answeringProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETICON) return w == ICON_SMALL2 ? reinterpret_cast<LRESULT>(answeredIcon) : 0;
  return DefWindowProcW(h, m, w, l);
}

// Ignores WM_GETICON: only the class's small icon, if any, is left.
LRESULT CALLBACK ignoringProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETICON) return 0;
  return DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK hangProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kMsgHang) {
    SetEvent(hangEntered);
    WaitForSingleObject(hangRelease, INFINITE);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

void registerClass(const wchar_t* name, WNDPROC proc, HICON small) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  wc.hIconSm = small;
  RegisterClassExW(&wc);
}

HWND make(const std::wstring& title, const wchar_t* cls, DWORD ex = 0, HWND owner = nullptr, bool show = true) {
  DWORD style = owner ? (WS_POPUP | WS_CAPTION | WS_SYSMENU) : WS_OVERLAPPEDWINDOW;
  HWND h = CreateWindowExW(ex, cls, title.c_str(), style, 10, 10, 200, 120, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  if (h && show) ShowWindow(h, SW_SHOWNOACTIVATE);
  return h;
}

void report(const char* name, HWND h) {
  std::printf("%s %llu\n", name, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
}

void setSmall(HWND h, HICON i) { SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(i)); }

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string tag = argv[1];
  auto t = [&](const std::string& rest) { return wide(tag + " " + rest); };
  hangEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  hangRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  registerClass(L"PickerPlain", plainProc, nullptr);
  if (argc >= 4 && std::string(argv[2]) == "bench") {
    int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      HWND h = make(t("bench " + std::to_string(i)), L"PickerPlain");
      setSmall(h, keep(dpt::makeIcon(32, 32, dpt::IconKind::Alpha)));
    }
  } else {
    registerClass(L"PickerAnswering", answeringProc, nullptr);
    registerClass(L"PickerIgnoringClassIcon", ignoringProc, keep(dpt::makeIcon(16, 16, dpt::IconKind::Alpha)));
    registerClass(L"PickerIgnoring", ignoringProc, nullptr);
    for (const wchar_t* shell : {L"pRoGmAn", L"WORKERW", L"Shell_TrayWnd"}) registerClass(shell, plainProc, nullptr);
    answeredIcon = keep(dpt::makeIcon(24, 24, dpt::IconKind::Alpha));

    HWND plain = make(t("plain"), L"PickerPlain");
    setSmall(plain, keep(dpt::makeIcon(16, 16, dpt::IconKind::Alpha)));
    report("plain", plain);
    report("owned", make(t("owned dialog"), L"PickerPlain", 0, plain));
    report("ownedapp", make(t("owned app"), L"PickerPlain", WS_EX_APPWINDOW, plain));
    report("tool", make(t("tool"), L"PickerPlain", WS_EX_TOOLWINDOW));
    report("toolapp", make(t("tool app"), L"PickerPlain", WS_EX_TOOLWINDOW | WS_EX_APPWINDOW));
    report("untitled", make(L"", L"PickerPlain"));
    report("hidden", make(t("hidden"), L"PickerPlain", 0, nullptr, false));
    report("progman", make(t("shell progman"), L"pRoGmAn"));
    report("workerw", make(t("shell workerw"), L"WORKERW"));
    report("traywnd", make(t("shell traywnd"), L"Shell_TrayWnd"));

    HWND zero = make(t("icon zero alpha"), L"PickerPlain");
    setSmall(zero, keep(dpt::makeIcon(16, 16, dpt::IconKind::ZeroAlpha)));
    report("zeroalpha", zero);
    HWND mono = make(t("icon mono"), L"PickerPlain");
    setSmall(mono, keep(dpt::makeIcon(32, 32, dpt::IconKind::Mono)));
    report("mono", mono);
    HWND big = make(t("icon 256"), L"PickerPlain");
    setSmall(big, keep(dpt::makeIcon(256, 256, dpt::IconKind::Alpha)));
    report("icon256", big);
    HWND huge = make(t("icon 257"), L"PickerPlain");
    setSmall(huge, keep(dpt::makeIcon(257, 257, dpt::IconKind::Alpha)));
    report("icon257", huge);
    report("answered", make(t("icon answered"), L"PickerAnswering"));
    report("classicon", make(t("icon class only"), L"PickerIgnoringClassIcon"));
    report("noicon", make(t("icon none"), L"PickerIgnoring"));

    // Titles: a surrogate pair, a lone surrogate, markup.
    std::wstring pair = t("title ") + L"\U0001F600";
    report("emoji", make(pair, L"PickerPlain"));
    std::wstring lone = t("title lone ");
    lone += static_cast<wchar_t>(0xD800);
    lone += L"x";
    report("lone", make(lone, L"PickerPlain"));
    report("markup", make(t("title <b>&amp;</b> \"q\" <script>x</script>"), L"PickerPlain"));
  }

  // The window that stops answering lives on a thread of its own, so the
  // main thread can still take commands while it hangs.
  HWND hung = nullptr;
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread hangThread([&] {
    registerClass(L"PickerHang", hangProc, nullptr);
    hung = make(t("hung"), L"PickerHang");
    SetEvent(made);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  });
  WaitForSingleObject(made, INFINITE);
  report("hung", hung);
  pump();
  std::printf("ready\n");
  std::fflush(stdout);

  // Commands come on a reader thread; this thread keeps pumping its windows.
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "hang") {
        PostMessageW(hung, kMsgHang, 0, 0);
        WaitForSingleObject(hangEntered, INFINITE);
        std::printf("hung\n");
      } else if (line == "unhang") {
        SetEvent(hangRelease);
        std::printf("unhung\n");
      } else if (line == "quit") {
        break;
      }
      std::fflush(stdout);
    }
    SetEvent(quit);
  });
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    pump();
  }
  SetEvent(hangRelease);
  PostMessageW(hung, WM_QUIT, 0, 0);
  hangThread.join();
  reader.join();
  std::fflush(stdout);
  ExitProcess(0);
}
