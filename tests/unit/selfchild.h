#pragma once
// Runs this test program again as a child process, with one test selected
// and one variable added to its environment; natively and under Wine. For
// tests that need a process to die (killed from outside, or by itself at a
// chosen point) or that look at what happens before main.
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace dptest {

// The exit status of a child killed from outside or by killSelf().
constexpr int kKilledExit = 137;

// Ends this process at once, as a kill from outside would: no unwinding, no
// exit handlers, no flushing.
[[noreturn]] inline void killSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), kKilledExit);
#else
  raise(SIGKILL);
#endif
  for (;;) {
  }
}

class SelfChild {
 public:
  SelfChild(const std::string& test, const std::string& var, const std::string& value) {
#ifdef _WIN32
    wchar_t exe[MAX_PATH * 4];
    if (!GetModuleFileNameW(nullptr, exe, MAX_PATH * 4)) return;
    std::wstring w(var.begin(), var.end()), v(value.begin(), value.end()), t(test.begin(), test.end());
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_brief=1 --gtest_filter=" + t;
    SetEnvironmentVariableW(w.c_str(), v.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
    SetEnvironmentVariableW(w.c_str(), nullptr);
#else
    std::string filter = "--gtest_filter=" + test;
    pid_ = fork();
    if (pid_ == 0) {
      setenv(var.c_str(), value.c_str(), 1);
      execl("/proc/self/exe", "child", "--gtest_brief=1", filter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
#endif
  }
  ~SelfChild() {
    kill();
    wait();
  }
  SelfChild(const SelfChild&) = delete;
  SelfChild& operator=(const SelfChild&) = delete;

  void kill() {
#ifdef _WIN32
    if (process_) TerminateProcess(process_, kKilledExit);
#else
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
#endif
  }

  // The exit code (kKilledExit when killed); -1 when it never started.
  int wait() {
#ifdef _WIN32
    if (!process_) return code_;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    code_ = static_cast<int>(code);
#else
    if (pid_ <= 0 || reaped_) return code_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
#endif
    return code_;
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
  bool reaped_ = false;
#endif
  int code_ = -1;
};

}  // namespace dptest
