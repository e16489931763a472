// The overlay's tracking costs: updateSmokeHole with nothing moved and with
// one window moved, for 1, 5 and 20 kept windows, beside a bare loop of the
// GetWindowRect calls it must make; and a location event that is filtered out.
// Run under Wine with a display (tools/xvfb-run.sh). Figures only.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "minibench.h"
#include "win/dimming_fixture.h"

using namespace dp;

int main() {
  dpt::HelperWindows helper;
  dpt::UiThread ui;
  if (!helper.running()) {
    std::fprintf(stderr, "dp_helperwin.exe not found (set DP_TOOLS_DIR)\n");
    return 1;
  }
  HWND card = ui.card();
  std::vector<HWND> wins;
  for (int i = 0; i < 20; ++i) wins.push_back(helper.open("bench " + std::to_string(i), 40 * i, 30 * i, 400, 300).hwnd);

  // Showing and hiding are not what is measured (and cost Wine seconds).
  struct NoShowing final : SmokeCalls {
    void move(hwnd_t s, const rect& b) override { win32SmokeCalls().move(s, b); }
    void region(hwnd_t s, const rect& b, const std::vector<rect>& h) override { win32SmokeCalls().region(s, b, h); }
    void show(hwnd_t) override {}
    void toTop(hwnd_t s) override { win32SmokeCalls().toTop(s); }
    void hide(hwnd_t) override {}
  } noShowing;
  setSmokeCalls(&noShowing);

  for (int n : {1, 5, 20}) {
    std::vector<hwnd_t> list;
    for (int i = 0; i < n; ++i) list.push_back(dpt::hv(wins[i]));
    setTargets(list);
    showSmoke();
    double bare = minibench::run("bare GetWindowRect loop/" + std::to_string(n), [&] {
      rect r{};
      for (hwnd_t h : list) GetWindowRect(dpt::wh(h), reinterpret_cast<RECT*>(&r));
      GetWindowRect(card, reinterpret_cast<RECT*>(&r));
    });
    if (n == 1) {
      minibench::run("  part: virtualDesktop", [] { (void)virtualDesktop(); });
      minibench::run("  part: mainAppHwnd", [] { (void)mainAppHwnd(); });
      minibench::run("  part: IsWindow kept", [&] { (void)IsWindow(dpt::wh(list[0])); });
      minibench::run("  part: pruneDeadTargets", [] { (void)pruneDeadTargets(); });
    }
    double still = minibench::run("updateSmokeHole nothing moved/" + std::to_string(n), [] { updateSmokeHole(); });
    // One window "moves": the card steps back and forth by a pixel, so every
    // call applies a new hole without a round trip to another program.
    int step = 0;
    double moved = minibench::run("updateSmokeHole one moved/" + std::to_string(n), [&] {
      step ^= 1;
      SetWindowPos(card, nullptr, 1500 + step, 800, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      updateSmokeHole();
    });
    std::printf("  nothing moved / bare loop = %.2fx   one moved = %.1f us\n", still / bare, moved / 1000.0);
    hideSmoke();
  }

  setTargets({dpt::hv(wins[0])});
  showSmoke();
  HWND stranger = wins[19];
  minibench::run("winEventProc filtered: child object", [] {
    winEventProc(nullptr, EVENT_OBJECT_LOCATIONCHANGE, reinterpret_cast<HWND>(1), OBJID_CARET, 0, 0, 0);
  });
  minibench::run("winEventProc filtered: other event", [] {
    winEventProc(nullptr, EVENT_OBJECT_SHOW, reinterpret_cast<HWND>(1), OBJID_WINDOW, 0, 0, 0);
  });
  minibench::run("winEventProc filtered: window not kept", [&] {
    winEventProc(nullptr, EVENT_OBJECT_LOCATIONCHANGE, stranger, OBJID_WINDOW, 0, 0, 0);
  });
  hideSmoke();
  minibench::run("winEventProc filtered: overlay off", [&] {
    winEventProc(nullptr, EVENT_OBJECT_LOCATIONCHANGE, stranger, OBJID_WINDOW, 0, 0, 0);
  });
  setSmokeCalls(nullptr);
  ui.retire(card);
  return 0;
}
