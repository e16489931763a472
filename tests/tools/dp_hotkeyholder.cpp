// Another program holding a global shortcut: registers Ctrl+Alt+D for its
// thread, sets the named event given as its argument, and waits until it is
// ended.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, 'D')) return 3;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  if (!ready) return 4;
  SetEvent(ready);
  CloseHandle(ready);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
  }
  return 0;
}
