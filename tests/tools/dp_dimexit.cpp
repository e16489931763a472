// A program's life with dimming, start to exit, over windows given on the
// command line (decimal handles): the first is focused while dimming is off,
// all are kept and dimmed, the second is focused while dimmed, and then the
// program ends the way DuskPane does: shutdown's hide from the main thread,
// the controller stopped and joined, main returns. Exit code 0 when all went
// as asked, 2 when dimming never came on, 3 when the controller did not stop.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "dimming/native.h"
#include "app/globals.h"

int main(int argc, char** argv) {
  using namespace dp;
  startNativeLoop();
  postNative(msgResetTargetList);
  for (int i = 1; i < argc; ++i) postNativeArg(msgAddTarget, static_cast<std::uintptr_t>(std::stoull(argv[i])));
  postNativeArg(msgFocusTarget, 0);
  postNative(msgShowSmoke);
  int code = 0;
  ULONGLONG deadline = GetTickCount64() + 20000;
  while (!smokeOn.load() && GetTickCount64() < deadline) Sleep(10);
  if (!smokeOn.load()) code = 2;
  postNativeArg(msgFocusTarget, 1);
  hideSmoke();
  if (!stopNativeLoop()) code = 3;
  return code;
}
