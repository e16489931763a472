#pragma once
// Notification-banner muting through the user's "ToastEnabled" value.
#include <cstdint>

#include "timer/pomodoro.h"

namespace dp {

class toastRegistry {
 public:
  virtual ~toastRegistry() = default;
  virtual bool read(std::uint32_t& value) = 0;  // false: no usable value
  virtual void write(std::uint32_t value) = 0;
  virtual void remove() = 0;
};

void applyBannerMute(toastStore& store, toastRegistry& registry, bool muted);

// Over pomo and the real registry, under bannerMu.
void setBannersMuted(bool muted);
void restoreStaleBannerMute();

}  // namespace dp
