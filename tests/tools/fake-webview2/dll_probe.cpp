// Loads the DLL named on its command line by bare name, with the system's
// default search, as any program that does not narrow it would: the control
// that shows a DLL planted beside it is found (exit 0) on this system.
// `--sleep MS`: only waits, standing in for a browser process of the fake runtime.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && wcscmp(argv[1], L"--sleep") == 0) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (argc < 2) return 2;
  return LoadLibraryW(argv[1]) ? 0 : 1;
}
