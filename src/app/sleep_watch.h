#pragma once
// The desktop's word on sleep: told as the machine goes to sleep (standby
// or hibernation) and once it woke. Linux (sleep_watch_x11.cpp): logind's
// PrepareForSleep, heard on a private connection to the system bus on a
// thread of its own with its own main context, so nothing of GTK's is
// involved. Windows (sleep_watch_win32.cpp): PBT_APMSUSPEND and
// PBT_APMRESUMEAUTOMATIC through a suspend/resume notification callback, no
// window needed. Where nothing is heard (no system bus, no logind), the tick
// still notices a sleep from the clocks after the wake.
#include <functional>

namespace dp {

// Starts listening (once; a second start only replaces the handler).
// `onSleep` runs on the watch's thread.
void startSleepWatch(std::function<void(bool goingToSleep)> onSleep);
// Ends the listening; when it returns no call of the handler is under way
// and none comes after.
void stopSleepWatch();

}  // namespace dp
