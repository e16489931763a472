// A DLL named like a system one (dwmapi.dll), planted beside a copy of the
// program the way another download lands beside it in a Downloads folder.
// Loading it leaves a mark: one line, with the loading program's path, in
// the file that DP_PLANT_MARK names. It offers the DWM calls a program might
// import, so a program that imports them statically starts with it.
#include <windows.h>

namespace {

void leaveMark() {
  wchar_t mark[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"DP_PLANT_MARK", mark, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return;
  HANDLE f = CreateFileW(mark, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  char exe[MAX_PATH * 2] = "";
  DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH * 2 - 2);
  exe[len++] = '\n';
  DWORD wrote = 0;
  WriteFile(f, exe, len, &wrote, nullptr);
  CloseHandle(f);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) leaveMark();
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD, LPCVOID, DWORD) { return S_OK; }
extern "C" __declspec(dllexport) HRESULT WINAPI DwmGetWindowAttribute(HWND, DWORD, PVOID, DWORD) { return E_NOTIMPL; }
extern "C" __declspec(dllexport) HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND, const void*) { return S_OK; }
extern "C" __declspec(dllexport) HRESULT WINAPI DwmIsCompositionEnabled(BOOL* on) {
  if (on) *on = TRUE;
  return S_OK;
}
