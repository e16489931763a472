#pragma once
// What the X11 files of the dimming share among themselves: the calling
// thread's display connection, the controller's own queue, the card, the
// tracking of kept windows by their structure events, and seams for tests.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>

#include "dimming/native.h"
#include "dimming/smoke.h"

namespace dp::xdim {

// Controller-internal messages, beside the msg* of native.h.
constexpr unsigned kMsgQuit = kWmApp + 0x100;
constexpr unsigned kMsgApplyAlpha = kWmApp + 0x101;
// Sets the std::atomic<bool> its argument points to: a caller waiting for it
// knows everything queued before was handled.
constexpr unsigned kMsgPing = kWmApp + 0x102;
// Runs the std::function<void()> its argument points to (benchmarks, which
// must measure on the controller's own connection).
constexpr unsigned kMsgRun = kWmApp + 0x103;

// The calling thread's connection: the controller's own on the controller
// thread, else one opened for this thread on first use (and closed with it).
::Display* display();
bool onController();
// Queues a message for the controller without waiting for it to be ready;
// false when it does not run (not started, failed, or stopping).
bool enqueue(unsigned msg, std::uintptr_t arg);

// The tracking timer of the controller's loop (controller thread only).
void setTrackingTimer(bool on);
bool trackingTimerOn();

// The card: our own top-level window named "DuskPane", remembered once
// found; the controller forgets it when it is unmapped or destroyed. A failed
// search is repeated at most once a second, unless `force`.
Window cardWindow(bool force = false);
Window cardFrame();
// The card stops being a fullscreen kept window's transient (it was made one
// to stay over it); nothing when it is not one.
void releaseCard();

// The controller's events: each is classified at once, and the work they
// call for is done once per batch (afterEvents).
enum class Concern { none, geometry, stacking };
Concern classify(const XEvent& e);
void handleEvent(const XEvent& e);
void afterEvents();
// Selects structure events on each kept window, its frame, the card and
// the root (while dimming is on); with `on` false, lets them all go.
void watchWindows(bool on);
// Once, as the controller starts: the screen's size changes (RandR) and the
// compositing manager's selection (XFixes), whatever the dimming does.
void watchScreen();

// The overlay's windows (0 when none): the visible one and, without a
// compositor, the input catcher beneath the stipple.
Window catcherWindow();
bool overlayArgb();
void applyAlphaHere();
SmokeCalls& x11SmokeCalls();

// Seams for tests: called on the controller thread at named points of the
// overlay work ("show:listed" between the list and the raise, "show:raised"
// right after the raise).
using Seam = std::function<void(const char* where)>;
// Which of the two ways of tracking runs: tests switch one off to show the
// other does its work alone.
enum class Tracking { both, eventsOnly, timerOnly };
void setTracking(Tracking t);
Tracking tracking();
void setSeam(Seam seam);
void seam(const char* where);

}  // namespace dp::xdim
