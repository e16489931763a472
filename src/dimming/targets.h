#pragma once
// The kept windows: the ordered list (written only on the controller thread,
// read from anywhere) and the z-order work done on them.
#include <cstdint>
#include <vector>

#include "base/rect.h"

namespace dp {

// List operations (portable; each under targetsMu). targetsSnapshot and
// hasTargets are in native.h.
void setTargets(std::vector<hwnd_t> list);
void addTarget(hwnd_t hwnd);
bool isTargetHwnd(hwnd_t hwnd);

// Win32 (controller thread; lowerRaised also from shutdown).
bool pruneDeadTargets();
void raiseTargets(const std::vector<hwnd_t>& list);
void restoreIfMinimized(hwnd_t hwnd);
void lowerRaised(const std::vector<hwnd_t>& keep);
void focusTarget(std::intptr_t index);
void keepCardVisible();
void clearTargets();
// Shutdown's last resort: no window is raised after this (raisedMu).
void closeRaising();

}  // namespace dp
