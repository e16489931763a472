#pragma once
// How the host answers the runtime's faults, as decisions only: the clock is
// handed in, so every rule can be tried without a runtime that misbehaves.
#include <chrono>
#include <cstdint>
#include <deque>

namespace dp::wv2 {

// A browser process that ends is started again, and a page whose renderer
// ends is reloaded, but either that keeps ending would keep a blank card
// flickering forever: this many within the window, then one clear error.
inline constexpr int kMaxBrowserRestarts = 3;
inline constexpr std::chrono::seconds kRestartWindow{60};
// Controller creation, counting the first attempt.
inline constexpr int kMaxControllerAttempts = 3;

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): another process runs the same
// data folder with other options; the runtime asks not to retry that one.
inline constexpr std::int32_t kHrInvalidState = static_cast<std::int32_t>(0x8007139F);
// E_ABORT: the parent window went away before the controller was ready.
inline constexpr std::int32_t kHrAbort = static_cast<std::int32_t>(0x80004004);

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // True, and counted, when another restart is allowed at `now`.
  bool take(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kRestartWindow) recent_.pop_front();
    if (static_cast<int>(recent_.size()) >= kMaxBrowserRestarts) return false;
    recent_.push_back(now);
    return true;
  }

 private:
  std::deque<Clock::time_point> recent_;
};

// A renderer that hangs is reported every few seconds until it answers
// again. One reload per such episode: reloading on every report would keep a
// slow page from ever finishing.
class HangEpisode {
 public:
  bool shouldReload() {
    if (reloaded_) return false;
    reloaded_ = true;
    return true;
  }
  // The page spoke (or a new renderer took over): the episode is over.
  void pageAnswered() { reloaded_ = false; }

 private:
  bool reloaded_ = false;
};

enum class CreateVerdict { Ignore, Retry, GiveUp };

// What to do when controller creation failed with `hr` on attempt `attempt` (1-based).
inline CreateVerdict controllerFailedVerdict(std::int32_t hr, int attempt) {
  if (hr == kHrAbort) return CreateVerdict::Ignore;
  if (hr == kHrInvalidState) return CreateVerdict::GiveUp;
  return attempt < kMaxControllerAttempts ? CreateVerdict::Retry : CreateVerdict::GiveUp;
}

}  // namespace dp::wv2
