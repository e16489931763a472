#pragma once
// How the global shortcuts wait, the same on every desktop.

namespace dp {

// A shortcut that was taken is tried again this often.
constexpr unsigned kHotkeyRetryMs = 30000;
// How long stop waits for an action in flight (one that waits on the card's
// window thread, which may be the one stopping) before it lets the thread go.
constexpr unsigned kHotkeyStopWaitMs = 2000;

}  // namespace dp
