// The banner mute over the timer model and the user's real setting.
#include "dimming/toast.h"
#include "timer/instance.h"
#include "base/log.h"

namespace dp {

void setBannersMuted(bool muted) {
  realToastRegistry registry;
  std::lock_guard<std::mutex> lk(bannerMu);
  applyBannerMute(pomo, registry, muted);
}

void setBannersMutedIf(const std::function<bool()>& condition) {
  realToastRegistry registry;
  applyBannerMuteIf(pomo, registry, condition);
}

void restoreStaleBannerMute() {
  realToastRegistry registry;
  restoreStaleBannerMuteWith(pomo, registry,
                             [] { logf("restoring notification setting left muted by a previous run"); });
}

}  // namespace dp
