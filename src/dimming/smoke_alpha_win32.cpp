// The overlay's opacity, set from the user's dimming strength.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "dimming/smoke.h"

namespace dp {

namespace {
std::atomic<int> alphaNow{kSmokeAlpha};
}  // namespace

unsigned char smokeAlpha() { return static_cast<unsigned char>(alphaNow.load()); }

void setSmokeAlpha(int alpha) {
  alphaNow.store(std::clamp(alpha, 0, 255));
  // The creation stores the handle before it reads the alpha, so one of the
  // two always applies the latest value.
  if (hwnd_t h = smokeWindow()) {
    SetLayeredWindowAttributes(reinterpret_cast<HWND>(h), 0, smokeAlpha(), LWA_ALPHA);
  }
}

}  // namespace dp
