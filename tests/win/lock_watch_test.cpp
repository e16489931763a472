// The session's lock notice and the idle time against the real Win32 calls:
// WM_WTSSESSION_CHANGE sent to the watch's window as the system would send
// it (Wine sends none of its own), and the input count that SendInput ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/lock_watch.h"

using namespace dp;
using namespace std::chrono_literals;

namespace {

constexpr UINT kWmWtsSessionChange = 0x02B1;
constexpr WPARAM kWtsConsoleConnect = 0x1, kWtsSessionLock = 0x7, kWtsSessionUnlock = 0x8;

template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

HWND watchWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"DuskPaneLockWatch", nullptr); }

struct Heard {
  std::mutex mu;
  std::vector<bool> notices;
  void add(bool locked) {
    std::lock_guard<std::mutex> lk(mu);
    notices.push_back(locked);
  }
  std::vector<bool> now() {
    std::lock_guard<std::mutex> lk(mu);
    return notices;
  }
};

TEST(LockWatch, HearsLockAndUnlockAloneAndItsWindowGoesWithIt) {
  Heard heard;
  startLockWatch([&heard](bool locked) { heard.add(locked); });
  startLockWatch([&heard](bool locked) { heard.add(locked); });  // a second start only replaces the handler
  HWND w = nullptr;
  ASSERT_TRUE(eventually([&] { return (w = watchWindow()) != nullptr; })) << "no window for the notices";
  const DWORD session = 1;
  SendMessageW(w, kWmWtsSessionChange, kWtsSessionLock, session);
  SendMessageW(w, kWmWtsSessionChange, kWtsConsoleConnect, session);
  SendMessageW(w, kWmWtsSessionChange, kWtsSessionUnlock, session);
  EXPECT_EQ(heard.now(), (std::vector<bool>{true, false})) << "a console connect is no lock";
  stopLockWatch();
  EXPECT_FALSE(IsWindow(w)) << "the window outlived the watch";
  EXPECT_EQ(watchWindow(), nullptr);
  EXPECT_EQ(heard.now().size(), 2u);

  // Started again (the next run of the App in one process), it works anew;
  // a stop right after the start never hangs.
  startLockWatch([&heard](bool locked) { heard.add(locked); });
  ASSERT_TRUE(eventually([&] { return (w = watchWindow()) != nullptr; }));
  SendMessageW(w, kWmWtsSessionChange, kWtsSessionLock, session);
  EXPECT_EQ(heard.now().size(), 3u);
  stopLockWatch();
  startLockWatch([](bool) {});
  stopLockWatch();
  stopLockWatch();
}

TEST(IdleTime, CountsFromTheLastInputAndSendInputEndsIt) {
  auto move = [](LONG dx) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    return SendInput(1, &in, sizeof in);
  };
  move(1);
  std::this_thread::sleep_for(1500ms);
  const std::int64_t before = inputIdleMs();
  EXPECT_GE(before, 1200) << "no input for a second and a half";
  ASSERT_EQ(move(-1), 1u);
  EXPECT_TRUE(eventually([] { return inputIdleMs() >= 0 && inputIdleMs() < 1000; })) << "the pointer moved";
}

}  // namespace
