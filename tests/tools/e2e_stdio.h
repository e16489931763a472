#pragma once
// JSON lines on standard input and output for the end-to-end helper programs:
// a reader thread hands each command to the program's UI thread (so window
// work happens where the windows live), answers go out one line each.
#include <windows.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace dp::e2e {

constexpr UINT kMsgCommand = WM_APP + 0x51;

class StdioCommands {
 public:
  // Starts reading; each command line posts kMsgCommand to the calling thread.
  void start() {
    thread_ = GetCurrentThreadId();
    std::thread([this] {
      HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
      std::string pending;
      char buf[4096];
      DWORD got = 0;
      while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
        pending.append(buf, got);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          push(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
      }
      push("{\"cmd\":\"quit\"}");
    }).detach();
  }

  bool next(nlohmann::json& cmd) {
    std::lock_guard<std::mutex> lk(mu_);
    while (!lines_.empty()) {
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      cmd = nlohmann::json::parse(line, nullptr, false);
      if (cmd.is_object()) return true;
    }
    return false;
  }

  static void answer(const nlohmann::json& v) {
    std::string line = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  }

 private:
  void push(std::string line) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      lines_.push_back(std::move(line));
    }
    PostThreadMessageW(thread_, kMsgCommand, 0, 0);
  }

  DWORD thread_ = 0;
  std::mutex mu_;
  std::deque<std::string> lines_;
};

// Runs the program's UI thread: window messages as usual, and each command
// handed to `run`, whose JSON answer (or the error it threw) goes out with the
// command's "seq". Ends at {"cmd":"quit"} or at the end of input.
template <class Run>
int serveCommands(Run run) {
  StdioCommands commands;
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before the reader posts
  commands.start();
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message != kMsgCommand) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    nlohmann::json cmd;
    while (commands.next(cmd)) {
      if (cmd.value("cmd", "") == "quit") return 0;
      nlohmann::json out;
      try {
        out = run(cmd);
      } catch (const std::exception& e) {
        out = {{"error", e.what()}};
      }
      if (cmd.contains("seq")) out["seq"] = cmd["seq"];
      StdioCommands::answer(out);
    }
  }
  return 0;
}

inline std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

inline std::string hwndText(HWND h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }
inline HWND hwndFrom(const nlohmann::json& v) {
  if (v.is_string()) return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(v.get<std::string>())));
  if (v.is_number_unsigned() || v.is_number_integer()) return reinterpret_cast<HWND>(v.get<std::uintptr_t>());
  return nullptr;
}

}  // namespace dp::e2e
