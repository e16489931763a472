// The controller thread on X11: one thread with its own display connection
// owns the overlay, the kept-window list and every z-order change. Other
// threads only queue messages and wake it through a pipe, which it polls
// beside the connection; the 250 ms tracking timer is the poll's timeout.
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "dimming/ctrl_x11.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "x11/xdisplay.h"

namespace dp {

std::atomic<hwnd_t> ctrlHwnd{0};
std::atomic<std::uint32_t> nativeThreadId{0};

namespace {

using clk = std::chrono::steady_clock;

std::atomic<std::uint64_t> timerTicks{0};

std::uint32_t threadIdHere() { return static_cast<std::uint32_t>(::gettid()); }

// The queue other threads post to, and the pipe that wakes the controller.
struct Posted {
  unsigned msg;
  std::uintptr_t arg;
};
std::mutex queueMu;
std::deque<Posted> queue;  // guarded by queueMu
int wakeRead = -1, wakeWrite = -1;
std::atomic<bool> running{false};  // the loop takes messages
std::atomic<bool> stopping{false};

// The controller thread, started once and joined by stopNativeLoop; a
// program that never stopped it lets it go at static destruction.
struct ControllerThread {
  std::thread t;
  ControllerThread() = default;
  ControllerThread(const ControllerThread&) = delete;
  ControllerThread& operator=(const ControllerThread&) = delete;
  ~ControllerThread() {
    if (t.joinable()) t.detach();
  }
};
std::mutex threadMu;
ControllerThread controller;     // guarded by threadMu
bool controllerStarted = false;  // guarded by threadMu
std::mutex endedMu;
std::condition_variable endedCv;
bool loopEnded = false;  // guarded by endedMu

void markEnded() {
  {
    std::lock_guard<std::mutex> lk(endedMu);
    loopEnded = true;
  }
  endedCv.notify_all();
}

// The calling thread's connection (see ctrl_x11.h).
thread_local ::Display* ownDisplay = nullptr;         // the controller's, on its thread
thread_local std::unique_ptr<x11::Connection> spare;  // any other thread's

// Controller thread: the tracking timer.
bool trackingOn = false;
clk::time_point nextTick{};

void wake() {
  if (wakeWrite < 0) return;
  const char b = 1;
  // A full pipe already wakes the loop.
  [[maybe_unused]] ssize_t n = ::write(wakeWrite, &b, 1);
}

void drainWake() {
  char buf[64];
  while (::read(wakeRead, buf, sizeof buf) > 0) {
  }
}

// One posted message, on the controller thread; false at the quit message.
bool dispatch(const Posted& p) {
  try {
    switch (p.msg) {
      case msgShowSmoke:
        showSmoke();
        break;
      case msgHideSmoke:
        hideSmokeAnswering(p.arg);
        break;
      case msgClearTargets:
        clearTargets();
        break;
      case msgResetTargetList:
        setTargets({});
        break;
      case msgAddTarget:
        addTarget(static_cast<hwnd_t>(p.arg));
        break;
      case msgFocusTarget:
        focusTarget(static_cast<std::intptr_t>(p.arg));
        break;
      case xdim::kMsgApplyAlpha:
        xdim::applyAlphaHere();
        break;
      case xdim::kMsgPing:
        reinterpret_cast<std::atomic<bool>*>(p.arg)->store(true);
        break;
      case xdim::kMsgRun:
        (*reinterpret_cast<std::function<void()>*>(p.arg))();
        break;
      case xdim::kMsgQuit:
        return false;
      default:
        break;
    }
  } catch (const std::exception& e) {
    logf("panic ctrlProc msg=%u rec=%s", p.msg, e.what());
  } catch (...) {
    logf("panic ctrlProc msg=%u rec=%s", p.msg, "unknown fault");
  }
  return true;
}

void tick() {
  try {
    if (smokeOn.load() && xdim::tracking() != xdim::Tracking::eventsOnly) {
      updateSmokeHole();
      keepCardVisible();
    }
  } catch (const std::exception& e) {
    logf("panic ctrlProc msg=%u rec=%s", 0x113u, e.what());
  } catch (...) {
    logf("panic ctrlProc msg=%u rec=%s", 0x113u, "unknown fault");
  }
  timerTicks.fetch_add(1);
}

void handleEventCaught(const XEvent& e) {
  try {
    xdim::handleEvent(e);
  } catch (const std::exception& ex) {
    logf("panic winEventProc: %s", ex.what());
  } catch (...) {
    logf("panic winEventProc: %s", "unknown fault");
  }
}

// The controller's own unmapped window, named as on Windows so other tools
// can see the program has one.
Window makeControllerWindow(::Display* d) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  Window w = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                           CWOverrideRedirect, &a);
  if (!w) return 0;
  const char* title = "DuskPane Controller";
  XStoreName(d, w, title);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  char name[] = "DuskPaneCtrl";
  XClassHint hint{name, name};
  XSetClassHint(d, w, &hint);
  XSync(d, False);
  return w;
}

void runController() {
  nativeThreadId.store(threadIdHere());
  ensureSmokeClass();
  auto conn = std::make_unique<x11::Connection>();
  Window ctrl = 0;
  if (*conn) {
    ownDisplay = conn->get();
    ctrl = makeControllerWindow(ownDisplay);
  }
  ctrlHwnd.store(ctrl);
  running.store(ctrl != 0);
  nativeReady.signal();
  if (!ctrl) {
    logf("controller window creation failed");
    ownDisplay = nullptr;
    markEnded();
    return;
  }
  ::Display* d = ownDisplay;
  xdim::watchScreen();
  const int xfd = ConnectionNumber(d);
  bool quit = false;
  while (!quit) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      handleEventCaught(e);
    }
    std::deque<Posted> batch;
    {
      std::lock_guard<std::mutex> lk(queueMu);
      batch.swap(queue);
    }
    for (const Posted& p : batch) {
      if (!dispatch(p)) {
        quit = true;
        break;
      }
    }
    if (quit) break;
    try {
      xdim::afterEvents();
    } catch (const std::exception& e) {
      logf("panic winEventProc: %s", e.what());
    } catch (...) {
      logf("panic winEventProc: %s", "unknown fault");
    }
    if (trackingOn && clk::now() >= nextTick) {
      nextTick = clk::now() + std::chrono::milliseconds(kTrackPeriodMs);
      tick();
    }
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0) continue;
    {
      std::lock_guard<std::mutex> lk(queueMu);
      if (!queue.empty()) continue;
    }
    int timeout = -1;
    if (trackingOn) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - clk::now()).count();
      timeout = left < 0 ? 0 : static_cast<int>(left) + 1;
    }
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) drainWake();
  }
  running.store(false);
  // Our windows die with the connection; tell the rest first.
  destroySmokeWindow();
  xdim::watchWindows(false);
  XDestroyWindow(d, ctrl);
  XSync(d, False);
  ctrlHwnd.store(0);
  trackingOn = false;
  ownDisplay = nullptr;
  conn.reset();
  markEnded();
}

}  // namespace

namespace xdim {

::Display* display() {
  if (ownDisplay) return ownDisplay;
  if (!spare) spare = std::make_unique<x11::Connection>();
  return spare->get();
}

bool onController() {
  const std::uint32_t id = nativeThreadId.load();
  return id != 0 && id == threadIdHere() && ownDisplay != nullptr;
}

bool enqueue(unsigned msg, std::uintptr_t arg) {
  if (!running.load()) return false;
  {
    std::lock_guard<std::mutex> lk(queueMu);
    queue.push_back({msg, arg});
  }
  wake();
  return true;
}

void setTrackingTimer(bool on) {
  if (on) nextTick = clk::now() + std::chrono::milliseconds(kTrackPeriodMs);  // restarts, as SetTimer does
  trackingOn = on;
}

bool trackingTimerOn() { return trackingOn; }

}  // namespace xdim

std::uint64_t ctrlTimerTicks() { return timerTicks.load(); }

void startNativeLoop() {
  std::lock_guard<std::mutex> lk(threadMu);
  if (controllerStarted) return;
  controllerStarted = true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  } else {
    logf("controller wake-up pipe failed: %s", std::strerror(errno));
    ctrlHwnd.store(0);
    nativeReady.signal();
    return;
  }
  controller.t = std::thread(runController);
}

bool stopNativeLoop(unsigned waitMs) {
  std::lock_guard<std::mutex> lk(threadMu);
  if (!controller.t.joinable()) return true;
  nativeReady.wait();
  stopping.store(true);
  // Behind everything already queued (shutdown's own hide among it).
  xdim::enqueue(xdim::kMsgQuit, 0);
  bool ended;
  {
    std::unique_lock<std::mutex> el(endedMu);
    ended = endedCv.wait_for(el, std::chrono::milliseconds(waitMs), [] { return loopEnded; });
  }
  if (!ended) {
    logf("controller thread did not stop within %ums", waitMs);
    controller.t.detach();
    return false;
  }
  controller.t.join();
  return true;
}

void postNativeArg(unsigned msg, std::uintptr_t wParam) {
  nativeReady.wait();
  if (stopping.load()) return;
  if (ctrlHwnd.load() == 0) return;
  xdim::enqueue(msg, wParam);
}

void postNative(unsigned msg) { postNativeArg(msg, 0); }

}  // namespace dp
