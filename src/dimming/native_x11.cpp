// The controller thread, the kept windows' z-order and the overlay on X11.
// For now the neutral set: nothing is raised and the overlay never shows.
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"

namespace dp {

std::atomic<bool> smokeOn{false};

void startNativeLoop() {}
bool stopNativeLoop(unsigned /*waitMs*/) { return true; }
void postNative(unsigned /*msg*/) {}
void postNativeArg(unsigned /*msg*/, std::uintptr_t /*wParam*/) {}
void hideSmoke() { smokeOn.store(false); }
void setSmokeAlpha(int /*alpha*/) {}

}  // namespace dp
