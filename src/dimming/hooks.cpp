#include "dimming/native.h"

namespace dp {

DimmingHooks& dimmingHooks() {
  static DimmingHooks hooks;
  return hooks;
}

}  // namespace dp
