#pragma once
// DLLs only from the system folder. A portable duskpane.exe is run from a
// Downloads folder, where a file named like a system DLL may lie beside it;
// Windows looks in the executable's folder first for every DLL that is not
// one of its known DLLs. So the executable imports known DLLs only, every
// other system DLL is loaded here from System32, and the search that later
// loads (ours and the system's own) make leaves the executable's folder out.
#include <windows.h>

namespace dp {

// Later loads by bare name search System32 only. Runs by itself before main
// in every program linked with this file; false when the system refused
// (the loads below name System32 either way).
bool restrictDllSearchToSystem();

// A system DLL by its file name, from System32 only, kept loaded for the
// life of the process. Null when it cannot be loaded.
HMODULE systemDll(const wchar_t* name);

// The DWM calls the program makes, resolved through systemDll (dwmapi.dll is
// not a known DLL). Without DWM they answer E_NOTIMPL, as a failed call would.
HRESULT dwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size);
HRESULT dwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* value, DWORD size);

}  // namespace dp
