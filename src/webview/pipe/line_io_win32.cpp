// Standard input and output of the Windows pipe host.
#include <windows.h>

#include "base/log.h"
#include "webview/pipe/line_io.h"
#include "win32/detached.h"

namespace dp::pipe::io {

// Returns 0 for a missing handle, a failed read or the end of input, so the reader treats all
// three as the end.
std::size_t readInput(char* buf, std::size_t n) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD got = 0;
  if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, buf, static_cast<DWORD>(n), &got, nullptr)) return 0;
  return got;
}

bool writeOutput(const char* data, std::size_t n) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::size_t total = n;
  while (n > 0) {
    DWORD put = 0;
    // A write that reports zero bytes counts as a failure, which keeps the loop from spinning; a
    // partial write continues from where it stopped.
    if (!out || out == INVALID_HANDLE_VALUE || !WriteFile(out, data, static_cast<DWORD>(n), &put, nullptr) ||
        put == 0) {
      logf("pipe: output write failed (%lu) with %d bytes left of %d", static_cast<unsigned long>(GetLastError()),
           static_cast<int>(n), static_cast<int>(total));
      return false;
    }
    data += put;
    n -= put;
  }
  return true;
}

// CreateThread, not std::thread: see win32/detached.h.
bool startThread(std::function<void()> job) { return startDetached(std::move(job)); }

}  // namespace dp::pipe::io
