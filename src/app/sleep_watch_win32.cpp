#include <windows.h>

#include <exception>
#include <mutex>

#include "app/sleep_watch.h"
#include "base/log.h"

namespace dp {

namespace {

// DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS and DEVICE_NOTIFY_CALLBACK as the
// platform documents them; the cross compiler's headers do not carry them.
using PowerCallback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
struct SubscribeParameters {
  PowerCallback callback;
  PVOID context;
};
constexpr DWORD kDeviceNotifyCallback = 2;

std::mutex mu;
std::function<void(bool)> handler;  // guarded by mu
HPOWERNOTIFY registration = nullptr;  // guarded by mu
SubscribeParameters params{};       // lives as long as the registration

ULONG CALLBACK onPower(PVOID, ULONG type, PVOID) {
  if (type != PBT_APMSUSPEND && type != PBT_APMRESUMEAUTOMATIC) return 0;
  // Held through the call: once stopSleepWatch has the lock, no call is
  // under way and none begins.
  std::lock_guard<std::mutex> lk(mu);
  try {
    if (handler) handler(type == PBT_APMSUSPEND);
  } catch (const std::exception& e) {
    logf("panic in the sleep notice: %s", e.what());
  } catch (...) {
    logf("panic in the sleep notice: %s", "unknown fault");
  }
  return 0;
}

}  // namespace

void startSleepWatch(std::function<void(bool)> onSleep) {
  std::lock_guard<std::mutex> lk(mu);
  handler = std::move(onSleep);
  if (registration) return;
  params.callback = onPower;
  params.context = nullptr;
  registration = RegisterSuspendResumeNotification(&params, kDeviceNotifyCallback);
  if (!registration) logf("sleep notices unavailable (%lu); a sleep is noticed after the wake", GetLastError());
}

void stopSleepWatch() {
  HPOWERNOTIFY r = nullptr;
  {
    std::lock_guard<std::mutex> lk(mu);
    handler = nullptr;
    std::swap(r, registration);
  }
  if (r) UnregisterSuspendResumeNotification(r);
}

}  // namespace dp
