// Loads the DLL named on its command line by bare name, with the system's
// default search, as any program that does not narrow it would: the control
// that shows a DLL planted beside it is found (exit 0) on this system.
// `--sleep MS [--parent PID]`: only waits, standing in for a browser process
// of the fake runtime; like a real one it ends with the program that started
// it (else it would hold the test run's output open for the whole wait).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && wcscmp(argv[1], L"--sleep") == 0) {
    const DWORD ms = static_cast<DWORD>(_wtoi(argv[2]));
    HANDLE parent = nullptr;
    if (argc >= 5 && wcscmp(argv[3], L"--parent") == 0)
      parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(_wtoi(argv[4])));
    if (parent) {
      WaitForSingleObject(parent, ms);
      CloseHandle(parent);
    } else {
      Sleep(ms);
    }
    return 0;
  }
  if (argc < 2) return 2;
  return LoadLibraryW(argv[1]) ? 0 : 1;
}
