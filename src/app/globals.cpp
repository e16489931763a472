#include "app/globals.h"

#include "base/places.h"

namespace dp {

namespace {
// First of all: files an earlier version left in the cache folder come over
// to their own folders before the model reads its settings from there.
[[maybe_unused]] const bool dataFilesMoved = (moveDataFilesOnce(), true);
}  // namespace

// Built in this order: loading the model checks the stored sound name
// against validSounds, so the set must exist first.
const std::set<std::string> validSounds{"none", "brown", "rain", "ocean", "stream"};
pomodoro pomo = newPomodoro();
std::map<std::uintptr_t, bool> raisedWasTopmost;
std::mutex raisedMu;
OneShot nativeReady;

}  // namespace dp
