#include "app/globals.h"

namespace dp {

// Built in this order: loading the model checks the stored sound name
// against validSounds, so the set must exist first.
const std::set<std::string> validSounds{"none", "brown", "rain", "ocean", "stream"};
pomodoro pomo = newPomodoro();
std::map<std::uintptr_t, bool> raisedWasTopmost;
std::mutex raisedMu;
OneShot nativeReady;

}  // namespace dp
