/*
 * Moves the job onto the heap for a new system thread; runJob owns and frees it after running, and
 * startDetached frees it only when no thread starts.
 */
#include <windows.h>

#include <memory>

#include "win32/detached.h"

namespace dp {

namespace {

DWORD WINAPI runJob(LPVOID p) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(p));
  (*job)();
  return 0;
}

}  // namespace

bool startDetached(std::function<void()> job) {
  auto* owned = new std::function<void()>(std::move(job));
  HANDLE h = CreateThread(nullptr, 0, runJob, owned, 0, nullptr);
  if (!h) {
    delete owned;
    return false;
  }
  CloseHandle(h);
  return true;
}

}  // namespace dp
