/*
 * Mutes notification banners by writing kMutedToastValue through a toastRegistry, and keeps the
 * prior value in the store's toast hold until unmuting gives it back. The two wrappers run the
 * read, decide and write as one step under bannerMu.
 */
#include "dimming/toast.h"

#include "base/log.h"

namespace dp {

std::mutex bannerMu;

void applyBannerMute(toastStore& store, toastRegistry& registry, bool muted) {
  ToastHold hold = store.toastHold();
  if (muted) {
    if (!hold.held) {
      std::uint32_t value = 0;
      bool ok = registry.read(value);
      // Widened first: 0xFFFFFFFF must be remembered as 4294967295, not -1.
      store.setToastHold(true, ok ? static_cast<std::int64_t>(value) : kNoToastValue);
    }
    // Again on a second mute: the user may have switched banners back on.
    registry.write(kMutedToastValue);
    return;
  }
  if (!hold.held) return;
  if (registry.tellsValue()) {
    std::uint32_t now = 0;
    // A value that is unreadable or no longer muted was changed by someone else since muting. The
    // hold is dropped and nothing is written back.
    if (!registry.read(now) || now != kMutedToastValue) {
      logf("%s", kToastChangedLine);
      store.setToastHold(false, 0);
      return;
    }
  }
  // kNoToastValue means there was no value before muting, so it is deleted. Otherwise the low 32
  // bits go back, e.g. a held 4294967295 writes 0xFFFFFFFF.
  if (hold.orig == kNoToastValue) {
    registry.remove();
  } else {
    registry.write(static_cast<std::uint32_t>(hold.orig & 0xFFFFFFFF));
  }
  store.setToastHold(false, 0);
}

void applyBannerMuteIf(toastStore& store, toastRegistry& registry, const std::function<bool()>& wanted) {
  std::lock_guard<std::mutex> lk(bannerMu);
  applyBannerMute(store, registry, wanted && wanted());
}

void restoreStaleBannerMuteWith(toastStore& store, toastRegistry& registry, const std::function<void()>& announce) {
  std::lock_guard<std::mutex> lk(bannerMu);
  if (!store.toastHold().held) return;
  if (announce) announce();
  applyBannerMute(store, registry, false);
}

}  // namespace dp
