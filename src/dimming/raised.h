#pragma once
// The dimming code's process-wide records. Defined with the other
// process-wide objects in app/globals.cpp, in the order given there.
#include <cstdint>
#include <map>
#include <mutex>

#include "base/oneshot.h"

namespace dp {

// Every window raised beneath the card and not yet lowered, with whether it
// was always-on-top before its first raise. Guarded by raisedMu.
extern std::map<std::uintptr_t, bool> raisedWasTopmost;
extern std::mutex raisedMu;
// Given once the controller thread has tried to create its window.
extern OneShot nativeReady;

}  // namespace dp
