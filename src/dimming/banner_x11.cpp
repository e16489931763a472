// Banner muting on Linux. For now muting is unavailable: the setting is kept
// and nothing else changes.
#include "dimming/toast.h"

namespace dp {

void setBannersMuted(bool /*muted*/) {}
void setBannersMutedIf(const std::function<bool()>& /*condition*/) {}
void restoreStaleBannerMute() {}

}  // namespace dp
