#pragma once
// Notification-banner muting through the user's "ToastEnabled" value.
#include <cstdint>
#include <functional>
#include <mutex>

#include "timer/pomodoro.h"

namespace dp {

class toastRegistry {
 public:
  virtual ~toastRegistry() = default;
  virtual bool read(std::uint32_t& value) = 0;  // false: no usable value
  virtual void write(std::uint32_t value) = 0;
  virtual void remove() = 0;
  // Whether read() tells what the setting holds now: false where there is no
  // value to read (an inhibition), or nobody to ask.
  virtual bool tellsValue() { return true; }
};

// The prior value when there was none to remember.
constexpr std::int64_t kNoToastValue = -1;
// What muting writes. A restore gives the prior value back only while the
// setting still holds this: one that holds anything else was changed by the
// user (or by another program) since, and that choice is left alone.
constexpr std::uint32_t kMutedToastValue = 0;
constexpr char kToastChangedLine[] = "notification setting changed since it was muted; left as it is";

void applyBannerMute(toastStore& store, toastRegistry& registry, bool muted);

// Held around every read-decide-write of the hold and the value. Nests
// before the model's locks and the log lock, never after them.
extern std::mutex bannerMu;

// Under bannerMu: evaluates `wanted` and applies it, as one step. Callers
// pass the test itself ("overlay on and setting on"), never its answer, so
// a change of either on another thread cannot slip between the test and the
// registry write: whoever takes the lock last decides with current facts.
void applyBannerMuteIf(toastStore& store, toastRegistry& registry, const std::function<bool()>& wanted);

// Under bannerMu: undoes a hold left by an earlier process; `announce` runs
// (still under the lock) only when there is one.
void restoreStaleBannerMuteWith(toastStore& store, toastRegistry& registry, const std::function<void()>& announce);

// The user's value under HKCU, opened per call and never created.
class realToastRegistry final : public toastRegistry {
 public:
  bool read(std::uint32_t& value) override;
  void write(std::uint32_t value) override;
  void remove() override;
};

// Over pomo and the real registry, under bannerMu.
void setBannersMuted(bool muted);
// Mutes when `condition` answers true, restores otherwise; the condition is
// evaluated under bannerMu. The overlay's show path and the mute setting's
// setter both pass "smokeOn && pomo.muteToastsNow()".
void setBannersMutedIf(const std::function<bool()>& condition);
void restoreStaleBannerMute();

}  // namespace dp
