#pragma once
// Clocks that tell time awake from time asleep. A standby or hibernation is
// time away: an interval must not run out while the lid is shut.
#include <chrono>
#include <cstdint>

namespace dp {

// A monotonic reading that stands still while the machine sleeps: on Linux
// the monotonic clock itself (it stops in a suspend); on Windows the unbiased
// interrupt time (the performance counter and steady_clock count on).
std::chrono::steady_clock::time_point awakeNow();

// How long the machine has slept, all told, in nanoseconds, as a count that
// only grows (Linux: the boot-time clock's lead over the monotonic one;
// Windows: the performance counter's lead over the unbiased interrupt time).
// Its start is arbitrary: only differences mean anything.
std::int64_t sleptNs();

}  // namespace dp
