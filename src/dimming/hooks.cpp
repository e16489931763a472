/*
 * Holds the program's one DimmingHooks and calls each hook only when it is set; an unset one does
 * nothing, and the mute setting then answers false.
 */
#include "dimming/native.h"

namespace dp {

DimmingHooks& dimmingHooks() {
  static DimmingHooks hooks;
  return hooks;
}

void hookEmitNow() {
  auto& f = dimmingHooks().emitNow;
  if (f) f();
}

void hookSetBannersMuted(bool muted) {
  auto& f = dimmingHooks().setBannersMuted;
  if (f) f(muted);
}

bool hookMuteToastsNow() {
  auto& f = dimmingHooks().muteToastsNow;
  return f ? f() : false;
}

void hookFlushPrefs() {
  auto& f = dimmingHooks().flushPrefs;
  if (f) f();
}

}  // namespace dp
