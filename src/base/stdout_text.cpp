/*
 * Writes text to standard output: on Windows through the process's standard handle, or else the
 * parent console's CONOUT$ after attaching to it; elsewhere through stdio, flushed, and true only
 * when every byte went out.
 */
#include "base/stdout_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace dp {

#ifdef _WIN32
bool writeStdout(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE opened = nullptr;
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    // Started from cmd or PowerShell: no handle was passed, the console is the parent's.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    opened = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    out = opened;
  }
  bool ok = true;
  while (!text.empty()) {
    DWORD wrote = 0;
    // WriteFile takes a DWORD count, so 100000 bytes go out as 65536 and then 34464.
    const DWORD chunk = text.size() > 65536 ? 65536 : static_cast<DWORD>(text.size());
    // A write that moves no bytes counts as failure, or the loop would never end.
    if (!WriteFile(out, text.data(), chunk, &wrote, nullptr) || wrote == 0) {
      ok = false;
      break;
    }
    text.remove_prefix(wrote);
  }
  if (opened) CloseHandle(opened);
  return ok;
}
#else
bool writeStdout(std::string_view text) {
  const bool wrote = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && wrote;
}
#endif

}  // namespace dp
