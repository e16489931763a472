#pragma once
// The controller thread: one message-only window that owns the overlay, the
// kept-window list and every z-order change. Other threads only post to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/rect.h"

namespace dp {

constexpr unsigned kWmApp = 0x8000;
constexpr unsigned msgShowSmoke = kWmApp + 1;
constexpr unsigned msgHideSmoke = kWmApp + 2;
constexpr unsigned msgClearTargets = kWmApp + 3;
constexpr unsigned msgResetTargetList = kWmApp + 4;
constexpr unsigned msgAddTarget = kWmApp + 5;
constexpr unsigned msgFocusTarget = kWmApp + 6;

// Calls the dimming code makes into the rest of the program. The app wires
// them at start-up, before the controller thread starts; empty ones do nothing.
struct DimmingHooks {
  std::function<void()> emitNow;              // push the state to the page
  std::function<void(bool)> setBannersMuted;  // mute (true) or give back (false)
  std::function<bool()> muteToastsNow;        // the user's mute setting
  std::function<void()> flushPrefs;           // write the preferences file now
};
DimmingHooks& dimmingHooks();
// The hooks called where they are set; the neutral answer where they are not.
void hookEmitNow();
void hookSetBannersMuted(bool muted);
bool hookMuteToastsNow();
void hookFlushPrefs();

// Controller thread (native_win32.cpp).
extern std::atomic<hwnd_t> ctrlHwnd;
extern std::atomic<std::uint32_t> nativeThreadId;
void startNativeLoop();
// Ends the controller's loop after what is already queued and joins the
// thread, so nothing it does outlives the program. Answers false (and leaves
// the thread detached) when it did not end within waitMs: it is stuck in a
// call into a hung window, and the caller should end the process at once
// rather than tear down what the thread may still use. Later posts are dropped.
constexpr unsigned kStopNativeWaitMs = 5000;
bool stopNativeLoop(unsigned waitMs = kStopNativeWaitMs);
void postNative(unsigned msg);
void postNativeArg(unsigned msg, std::uintptr_t wParam);

// Kept windows (read from any thread).
std::vector<hwnd_t> targetsSnapshot();
bool hasTargets();

// Overlay.
extern std::atomic<bool> smokeOn;
// The card lies under a kept window in fullscreen and the window manager
// keeps it there whatever we ask (X11 only; always false on Windows): the
// user must be told how to reach it.
extern std::atomic<bool> cardBuried;
// Turns dimming off; callable on the controller thread and from shutdown.
// Called on any other thread while the controller runs, it is shutdown's
// last word: the controller does the hiding in turn with its own work while
// the caller waits (a few seconds at most, then it hides from its own
// thread), and nothing shows the overlay again afterwards.
void hideSmoke();

}  // namespace dp
