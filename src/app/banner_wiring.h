#pragma once
// How the native ops of both desktops tie banner muting to the dimming: the
// decision is always taken under the banner lock from the facts as they are
// then (is the overlay on, is muting wanted), never from an answer read a
// moment earlier on another thread.
#include "dimming/native.h"
#include "dimming/toast.h"
#include "timer/pomodoro.h"

namespace dp {

// The overlay asks for the banners to follow it right after it changed
// smokeOn: a SetMuteToasts on another thread in between must not leave
// banners muted with the setting off.
inline DimmingHooks withBannerDecision(DimmingHooks hooks) {
  hooks.setBannersMuted = [mute = hooks.muteToastsNow](bool) {
    setBannersMutedIf([&mute] { return smokeOn.load() && mute && mute(); });
  };
  return hooks;
}

// The setting changes; while dimmed the banners follow it, so an overlay
// hidden or a setting changed meanwhile cannot leave them muted with nothing
// dimmed.
inline void setMuteToastsFollowingDimming(pomodoro& model, bool muted) {
  model.setMuteToasts(muted);
  if (!smokeOn.load()) return;
  setBannersMutedIf([&model] { return smokeOn.load() && model.muteToastsNow(); });
}

}  // namespace dp
