#include "win32/system_dll.h"

#include <string>

namespace dp {
namespace {

template <class Fn>
Fn systemProc(const wchar_t* dll, const char* name) {
  HMODULE m = systemDll(dll);
  if (!m) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

bool restrictDllSearchToSystem() { return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE; }

// Every program that carries this file (it carries the DWM calls below) runs
// this before main and before the constructors of the other files: nothing
// of the process loads a DLL by bare name before the search is narrowed.
__attribute__((constructor(101))) static void restrictDllSearchAtStart() { restrictDllSearchToSystem(); }

HMODULE systemDll(const wchar_t* name) {
  // By its full path: a bare name would also match a module of that name
  // already loaded from anywhere else.
  wchar_t sys[MAX_PATH] = L"";
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(sys, n);
  path += L'\\';
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HRESULT dwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size) {
  using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const Fn fn = systemProc<Fn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  return fn ? fn(hwnd, attribute, value, size) : E_NOTIMPL;
}

HRESULT dwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* value, DWORD size) {
  using Fn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
  static const Fn fn = systemProc<Fn>(L"dwmapi.dll", "DwmGetWindowAttribute");
  return fn ? fn(hwnd, attribute, value, size) : E_NOTIMPL;
}

}  // namespace dp
