#pragma once
// Process-wide state, built in this order before main runs (one translation
// unit defines them all, so the order is the definition order):
// validSounds, pomo (defaults, then the preferences file), raisedWasTopmost,
// nativeReady.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "shell/oneshot.h"
#include "timer/pomodoro.h"

namespace dp {

extern const std::set<std::string> validSounds;  // "none", "brown", "rain", "ocean", "stream"
extern pomodoro pomo;
// Every window raised beneath the card and not yet lowered, with whether it
// was always-on-top before its first raise. Guarded by raisedMu.
extern std::map<std::uintptr_t, bool> raisedWasTopmost;
extern std::mutex raisedMu;
// Given once the controller thread has tried to create its window.
extern OneShot nativeReady;

}  // namespace dp
