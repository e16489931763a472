#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "app/self_test.h"

namespace dp {
namespace {

bool g_selfTest = false;

bool commandLineHas(const wchar_t* sw) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return false;
  bool found = false;
  for (int i = 1; i < argc; ++i)
    if (wcscmp(argv[i], sw) == 0) found = true;
  LocalFree(argv);
  return found;
}

// Every file of the program (preferences, history, banner hold, log) and the
// web view's data follow LOCALAPPDATA; the self-test points it at a folder of
// its own before the globals are built (the model loads its preferences as
// it is built). _wputenv_s changes both the C runtime's copy and the process's.
__attribute__((constructor(110))) void enterSelfTestFolder() {
  if (!commandLineHas(L"--self-test")) return;
  g_selfTest = true;
  std::wstring base;
  if (const wchar_t* v = _wgetenv(L"LOCALAPPDATA"); v && *v) {
    base = v;
  } else {
    wchar_t tmp[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH) return;
    base.assign(tmp, n);
  }
  if (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  const std::wstring app = base + L"\\DuskPane";
  const std::wstring own = app + L"\\SelfTest";
  CreateDirectoryW(app.c_str(), nullptr);
  CreateDirectoryW(own.c_str(), nullptr);
  DWORD a = GetFileAttributesW(own.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return;
  _wputenv_s(L"LOCALAPPDATA", own.c_str());
}

}  // namespace

bool selfTestRun() { return g_selfTest; }

}  // namespace dp
