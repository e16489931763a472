#pragma once
// The desktop's word on the session's lock, and how long the user has given
// no input. Linux (lock_watch_x11.cpp): the screen saver's ActiveChanged
// (org.freedesktop.ScreenSaver and org.gnome.ScreenSaver) on the session bus
// and logind's Lock/Unlock for our own session on the system bus, heard on a
// thread with its own main context, as the sleep notice is; the idle time is
// the X screen-saver extension's. Windows (lock_watch_win32.cpp): the
// session notifications (WM_WTSSESSION_CHANGE) on a message-only window of a
// thread of its own; the idle time from GetLastInputInfo.
#include <cstdint>
#include <functional>

namespace dp {

// Starts listening (once; a second start only replaces the handler).
// `onLock` runs on the watch's thread, true as the session locks.
void startLockWatch(std::function<void(bool locked)> onLock);
// Ends the listening; when it returns no call of the handler is under way
// and none comes after.
void stopLockWatch();
// Milliseconds since the last keyboard or mouse input of the session;
// negative where the desktop cannot tell (a Wayland session: XWayland sees
// only the input its own clients get).
std::int64_t inputIdleMs();

}  // namespace dp
