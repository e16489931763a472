/*
 * Stores the banner-mute setting in the model and, while the overlay shows, applies it to banners
 * at once.
 */
#include "app/native_ops.h"

#include "timer/pomodoro.h"

namespace dp {

void NativeOps::setMuteToasts(pomodoro& model, bool muted) {
  model.setMuteToasts(muted);
  // Both calls are virtual, so SelfTestOps's empty setBannersMuted leaves only the stored setting.
  if (smokeOn()) setBannersMuted(muted);
}

}  // namespace dp
