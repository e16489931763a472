#pragma once
// One card per logon session. The first launch holds a named mutex in the
// session namespace and listens on a message-only window; a later launch
// hands its arguments and working folder to that window (WM_COPYDATA) and ends.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "win32/handles.h"

namespace dp::wv2 {

class SingleInstance {
 public:
  using Handover = std::function<void(std::vector<std::string> args, std::string cwd)>;

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Claim {
    First,            // this process is the first of the session with this id
    Running,          // another card runs: hand over to it
    RunningElevated,  // another card runs as administrator: out of our reach
  };
  Claim acquire(const std::string& id);
  // The first process: start listening (on the calling thread's message loop).
  bool listen(Handover onHandover);
  // A later process: give the first our command line and folder. Waits a
  // little for a first launch that is still starting up.
  bool handOver() const;

  // The class of the listening window (tests find it by this).
  static constexpr wchar_t kWindowClass[] = L"DuskPane.SingleInstance";
  static constexpr ULONG_PTR kCopyDataTag = 0x44505349;  // "DPSI"

 private:
  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;

  std::wstring id_;
  HANDLE mutex_ = nullptr;
  Window window_;
  Handover onHandover_;
};

}  // namespace dp::wv2
