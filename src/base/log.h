#pragma once
// The diagnostic log: one plain-text file (beside the preferences under
// Windows, in the state folder on Linux), one older generation, never read
// back by the program. Every failure here is silent.
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "base/places.h"

namespace dp {

constexpr std::uintmax_t kLogLimit = 524288;  // bytes; past this the file moves to ".old"

std::string logPath();

// printf-style; adds the line feed. Never fails visibly. The C99 formats
// (%zu, %lld) hold for the Windows build too, whose formatting is mingw's own
// rather than the system runtime's.
void logf(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));

// Formats the 24-character local time stamp "YYYY-MM-DD hh:mm:ss.mmm " for the
// given wall-clock time in milliseconds since the epoch (tests pin it).
std::string logStamp(std::int64_t unixMillis);
// The same for a clock reading; the milliseconds are cut off, not rounded.
std::string logStamp(std::chrono::system_clock::time_point t);

// Runs `f` where nothing may escape (a callback from the system, a thread of
// our own): whatever it throws becomes one "panic in <where>: …" line.
template <typename F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    logf("panic in %s: %s", where, e.what());
  } catch (...) {
    logf("panic in %s: unknown fault", where);
  }
}

}  // namespace dp
