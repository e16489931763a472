#pragma once
// Real windows for the dimming tests: another process's windows through the
// dp_helperwin tool, the card as a window of this process on a thread of its
// own (the controller calls into it across threads), the log's new lines, and
// a way to wait for the controller without timed assertions.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <functional>
#include <vector>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "win32/handles.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "app/globals.h"
#include "base/log.h"

namespace dpt {

using dp::hwnd_t;
using dp::rect;

inline hwnd_t hv(HWND h) { return reinterpret_cast<hwnd_t>(h); }
inline HWND wh(hwnd_t h) { return reinterpret_cast<HWND>(h); }

inline rect windowRect(HWND h) {
  rect r{};
  GetWindowRect(h, reinterpret_cast<RECT*>(&r));
  return r;
}

// Polls until pred holds or the (generous) deadline passes; answers pred().
inline bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    MSG m;  // keep this thread's own windows answering meanwhile
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// DP_TOOLS_DIR as the build gave it (a Unix path under Wine: drive Z:).
inline std::wstring toolPath(const std::string& exe) {
  const char* d = std::getenv("DP_TOOLS_DIR");
  std::string dir = d ? d : ".";
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  for (char& c : dir)
    if (c == '/') c = '\\';
  auto w = dp::utf16ptr(dir + "\\" + exe);
  return std::wstring(reinterpret_cast<const wchar_t*>(w.text.c_str()));
}

// Windows of another process, opened on request.
class HelperWindows {
 public:
  struct Win {
    HWND hwnd = nullptr;
    DWORD pid = 0;
  };

  HelperWindows() {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE inR = nullptr, inW = nullptr, outR = nullptr, outW = nullptr;
    CreatePipe(&inR, &inW, &sa, 0);
    CreatePipe(&outR, &outW, &sa, 0);
    dp::KernelHandle childIn(inR), childOut(outW);
    inW_.reset(inW);
    outR_.reset(outR);
    SetHandleInformation(inW, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inR;
    si.hStdOutput = outW;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + toolPath("dp_helperwin.exe") + L"\"";
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
      proc_.reset(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  // Ends the program with its windows still open: Wine (without a window
  // manager) takes two seconds over each window a program closes itself, but
  // nothing over those of a program that ends.
  ~HelperWindows() {
    if (proc_) {
      TerminateProcess(proc_.get(), 0);
      WaitForSingleObject(proc_.get(), 5000);
    }
  }
  HelperWindows(const HelperWindows&) = delete;
  HelperWindows& operator=(const HelperWindows&) = delete;

  bool running() const { return static_cast<bool>(proc_); }

  Win open(const std::string& title, int x, int y, int w, int h) {
    std::istringstream in(call("open " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
                               " " + std::to_string(h) + " " + title));
    unsigned long long hw = 0;
    unsigned long pid = 0;
    in >> hw >> pid;
    return {reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hw)), static_cast<DWORD>(pid)};
  }
  void move(HWND h, int x, int y, int w, int hh) {
    call("move " + num(h) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
         std::to_string(hh));
  }
  void minimise(HWND h) { call("min " + num(h)); }
  void restore(HWND h) { call("restore " + num(h)); }
  void close(HWND h) { call("close " + num(h)); }
  void topmost(HWND h) { call("topmost " + num(h)); }

  // One command, its one answer line.
  std::string call(const std::string& line) {
    auto t0 = std::chrono::steady_clock::now();
    struct Trace {
      const std::string& line;
      std::chrono::steady_clock::time_point t0;
      ~Trace() {
        if (std::getenv("DP_TRACE"))
          std::fprintf(stderr, "helper %-40s %6lld ms\n", line.c_str(),
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - t0)
                                                  .count()));
      }
    } trace{line, t0};
    send(line);
    // This thread keeps answering its windows' messages meanwhile: the other
    // program's window calls may wait on them.
    std::string out;
    for (;;) {
      DWORD avail = 0;
      if (!PeekNamedPipe(outR_.get(), nullptr, 0, nullptr, &avail, nullptr)) break;
      if (avail == 0) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(1);
        continue;
      }
      char c;
      DWORD got = 0;
      if (!ReadFile(outR_.get(), &c, 1, &got, nullptr) || got != 1 || c == '\n') break;
      out += c;
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
  }

 private:
  static std::string num(HWND h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }
  void send(const std::string& line) {
    std::string l = line + "\n";
    DWORD put = 0;
    WriteFile(inW_.get(), l.data(), static_cast<DWORD>(l.size()), &put, nullptr);
  }
  dp::KernelHandle proc_, inW_, outR_;
};

// Windows of this process, made and destroyed on a thread with its own message
// loop, as the card's shell does.
class UiThread {
 public:
  UiThread() {
    std::promise<DWORD> id;
    auto f = id.get_future();
    thread_ = std::thread([&id] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
      id.set_value(GetCurrentThreadId());
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.hwnd == nullptr && m.message == kRun) {
          (*reinterpret_cast<std::function<void()>*>(m.lParam))();
          continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    });
    tid_ = f.get();
  }
  ~UiThread() {
    PostThreadMessageW(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs fn on the UI thread and waits for it.
  void run(std::function<void()> fn) {
    std::promise<void> done;
    std::function<void()> job = [&] {
      fn();
      done.set_value();
    };
    auto f = done.get_future();
    PostThreadMessageW(tid_, kRun, 0, reinterpret_cast<LPARAM>(&job));
    f.wait();
  }

  // A top-level window of this process (visible unless told otherwise).
  HWND window(const wchar_t* cls, const wchar_t* title, int x, int y, int w, int h, DWORD exStyle = WS_EX_TOPMOST,
              bool show = true) {
    HWND out = nullptr;
    run([&] {
      registerClass();
      out = CreateWindowExW(exStyle, cls, title, WS_POPUP | (show ? WS_VISIBLE : 0), x, y, w, h, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    });
    return out;
  }
  HWND card(int x = 1500, int y = 800, int w = 300, int h = 200) {
    return window(L"DpTestCard", L"DuskPane", x, y, w, h);
  }
  void destroy(HWND h) {
    run([h] { DestroyWindow(h); });
  }
  // Out of the way at once: off the desktop and no longer titled as the card
  // (destroying a shown window costs Wine two seconds without a window manager).
  void retire(HWND h) {
    run([h] {
      SetWindowTextW(h, L"retired");
      SetWindowPos(h, HWND_BOTTOM, -20000, -20000, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    });
  }

 private:
  static constexpr UINT kRun = WM_APP + 0x77;
  static void registerClass() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"DpTestCard";
    RegisterClassExW(&wc);
  }
  std::thread thread_;
  DWORD tid_ = 0;
};

// The lines the log gained since mark().
class LogTail {
 public:
  LogTail() { mark(); }
  void mark() { start_ = size(); }
  std::string text() const {
    std::ifstream f(dp::logPath(), std::ios::binary);
    if (!f) return {};
    f.seekg(0, std::ios::end);
    std::streamoff end = f.tellg();
    if (end < start_) return {};  // the log moved to ".old" meanwhile
    f.seekg(start_);
    std::string s(static_cast<std::size_t>(end - start_), '\0');
    f.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
  }
  bool has(const std::string& needle) const { return text().find(needle) != std::string::npos; }

 private:
  static std::streamoff size() {
    std::ifstream f(dp::logPath(), std::ios::binary | std::ios::ate);
    return f ? static_cast<std::streamoff>(f.tellg()) : 0;
  }
  std::streamoff start_ = 0;
};

// Counts the calls that change the overlay window and carries them out.
struct CountingSmokeCalls final : dp::SmokeCalls {
  std::atomic<int> moves{0}, regions{0}, shows{0}, tops{0}, hides{0};
  int changes() const { return moves + regions + shows + tops; }
  void move(hwnd_t s, const rect& b) override {
    ++moves;
    dp::win32SmokeCalls().move(s, b);
  }
  void region(hwnd_t s, const rect& b, const std::vector<rect>& holes) override {
    ++regions;
    dp::win32SmokeCalls().region(s, b, holes);
  }
  void show(hwnd_t s) override {
    ++shows;
    dp::win32SmokeCalls().show(s);
  }
  void toTop(hwnd_t s) override {
    ++tops;
    dp::win32SmokeCalls().toTop(s);
  }
  void hide(hwnd_t s) override {
    ++hides;
    dp::win32SmokeCalls().hide(s);
  }
};

// Installs a counter for one scope.
class CountCalls {
 public:
  CountCalls() { dp::setSmokeCalls(&calls); }
  ~CountCalls() { dp::setSmokeCalls(nullptr); }
  CountCalls(const CountCalls&) = delete;
  CountCalls& operator=(const CountCalls&) = delete;
  CountingSmokeCalls calls;
};

// Is the screen point (x, y) dimmed, i.e. inside the overlay's region?
inline bool dimmedAt(HWND smoke, int x, int y) {
  dp::Region rgn(CreateRectRgn(0, 0, 0, 0));
  if (GetWindowRgn(smoke, rgn.get()) == ERROR) return false;
  rect b = windowRect(smoke);
  return PtInRegion(rgn.get(), x - b.Left, y - b.Top) != 0;
}

}  // namespace dpt
