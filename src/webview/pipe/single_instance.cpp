/*
 * Keeps one card per logon session with a named mutex and a named event. The constructor creates
 * the show event before the mutex. If the mutex already existed, this launch is not first: it
 * drops the mutex, opens the event with retries and sets it. In the first launch, listen waits on
 * a stop event and the show event, running onSignal on a detached thread for each signal; the
 * destructor sets the stop event and joins.
 */
#include "webview/pipe/single_instance.h"

#include <windows.h>

#include "win32/detached.h"
#include "win32/winapi.h"
#include "base/log.h"

namespace dp::pipe {

namespace {

// Kernel object names take no backslash after the namespace prefix.
std::wstring objectName(const std::string& id, const char* suffix) {
  // Only the prefix may hold a backslash, so id "a\b" becomes Local\a_b.show.
  std::string name = "Local\\";
  for (char c : id + suffix) name += (c == '\\') ? '_' : c;
  Utf16 w = utf16ptr(name);
  return std::wstring(w.text.begin(), w.text.end());
}

// 40 tries 50 ms apart wait up to about two seconds for the event to appear.
constexpr DWORD kOpenRetries = 40;
constexpr DWORD kOpenRetryMs = 50;

}  // namespace

SingleInstance::SingleInstance(const std::string& id) {
  if (id.empty()) return;
  // The event exists before the mutex, so whoever sees the mutex finds it.
  showEvent_ = KernelHandle(CreateEventW(nullptr, FALSE, FALSE, objectName(id, ".show").c_str()));
  mutex_ = KernelHandle(CreateMutexW(nullptr, FALSE, objectName(id, "").c_str()));
  // CreateMutexW returns a handle even when the mutex exists; only GetLastError tells the two
  // cases apart.
  if (mutex_ && GetLastError() == ERROR_ALREADY_EXISTS) {
    first_ = false;
    mutex_.reset();
    if (!showEvent_) {
      for (DWORD i = 0; i < kOpenRetries && !showEvent_; ++i) {
        showEvent_ = KernelHandle(OpenEventW(EVENT_MODIFY_STATE, FALSE, objectName(id, ".show").c_str()));
        if (!showEvent_) Sleep(kOpenRetryMs);
      }
    }
    if (showEvent_) SetEvent(showEvent_.get());
    showEvent_.reset();
  }
}

void SingleInstance::listen(std::function<void()> onSignal) {
  if (!first_ || !showEvent_ || waiter_.joinable()) return;
  // Manual reset: once set, the stop event stays signalled and ends the loop for good.
  stopEvent_ = KernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent_) return;
  waiter_ = std::thread([this, onSignal = std::move(onSignal)] {
    HANDLE both[2] = {stopEvent_.get(), showEvent_.get()};
    // The show event is auto-reset, so each later launch wakes the loop once; a stop or a failed
    // wait ends it.
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      // Detached, so a slow callback does not delay the next signal; exceptions are logged and
      // never leave the thread.
      startDetached([onSignal] {
        try {
          onSignal();
        } catch (const std::exception& e) {
          logf("panic in second instance: %s", e.what());
        } catch (...) {
          logf("panic in second instance: unknown fault");
        }
      });
    }
  });
}

SingleInstance::~SingleInstance() {
  if (waiter_.joinable()) {
    SetEvent(stopEvent_.get());
    waiter_.join();
  }
}

}  // namespace dp::pipe
