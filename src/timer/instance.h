#pragma once
// The process's one timer model and the sound names it accepts. Defined with
// the other process-wide objects in app/globals.cpp, in the order given there.
#include <set>
#include <string>

#include "timer/pomodoro.h"

namespace dp {

extern const std::set<std::string> validSounds;  // "none", "brown", "rain", "ocean", "stream"
extern pomodoro pomo;

}  // namespace dp
