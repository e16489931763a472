/*
 * Keeps the kept windows' handles in one list behind a mutex. Every accessor takes the lock for
 * its whole step, and readers get a copy or a yes/no answer, never the list itself.
 */
#include "dimming/targets.h"

#include <algorithm>
#include <mutex>

#include "dimming/native.h"

namespace dp {

namespace {
std::mutex targetsMu;
std::vector<hwnd_t> targets;  // guarded by targetsMu
}  // namespace

// The copy is taken under the lock, so a caller can walk it while another thread replaces the
// list.
std::vector<hwnd_t> targetsSnapshot() {
  std::lock_guard<std::mutex> lk(targetsMu);
  return targets;
}

bool hasTargets() {
  std::lock_guard<std::mutex> lk(targetsMu);
  return !targets.empty();
}

void setTargets(std::vector<hwnd_t> list) {
  std::lock_guard<std::mutex> lk(targetsMu);
  targets = std::move(list);
}

void addTarget(hwnd_t hwnd) {
  std::lock_guard<std::mutex> lk(targetsMu);
  targets.push_back(hwnd);
}

bool isTargetHwnd(hwnd_t hwnd) {
  std::lock_guard<std::mutex> lk(targetsMu);
  return std::find(targets.begin(), targets.end(), hwnd) != targets.end();
}

}  // namespace dp
