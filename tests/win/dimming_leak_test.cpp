// No GDI object or handle outlives a show/update/hide cycle, counted through
// the handle owners (the system's own counts answer 0 under Wine).
#include <gtest/gtest.h>

#include "dimming/handles.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "dimming/winapi.h"
#include "dimming_gtest_fixture.h"
#include "shell/globals.h"

using namespace dp;
using namespace dpt;

namespace {


// --- no leaks -----------------------------------------------------------------

struct Live {
  long counts[static_cast<int>(HandleKind::Count)];
  static Live now() {
    Live l{};
    for (int k = 0; k < static_cast<int>(HandleKind::Count); ++k) l.counts[k] = liveHandles(static_cast<HandleKind>(k));
    return l;
  }
  // The first kind whose count differs, or -1.
  int grownKind(const Live& before) const {
    for (int k = 0; k < static_cast<int>(HandleKind::Count); ++k)
      if (counts[k] != before.counts[k]) return k;
    return -1;
  }
};

class DimmingLeaks : public Dimming {
 protected:
  // 1,000 show/update/hide cycles with the holes changing each time; answers
  // the first kind of object that grew (-1: none).
  int cycleAndCheck(int cycles, const std::function<void(int)>& extra) {
    makeCard(1500, 800, 300, 200);
    auto kept = helper.open("leak check", 100, 100, 400, 300);
    setTargets({hv(kept.hwnd)});
    showSmoke();  // the first showing creates the overlay, its class and brush
    hideSmoke();
    // Showing and hiding are skipped: without a window manager Wine spends
    // two seconds on each hiding; every region, move and z-order call is real.
    struct NoShowing final : SmokeCalls {
      void move(hwnd_t s, const rect& b) override { win32SmokeCalls().move(s, b); }
      void region(hwnd_t s, const rect& b, const std::vector<rect>& h) override { win32SmokeCalls().region(s, b, h); }
      void show(hwnd_t) override {}
      void toTop(hwnd_t s) override { win32SmokeCalls().toTop(s); }
      void hide(hwnd_t) override {}
    } noShowing;
    setSmokeCalls(&noShowing);
    Live before = Live::now();
    for (int i = 0; i < cycles; ++i) {
      showSmoke();
      SetWindowPos(card, nullptr, 1500 - (i % 50), 800, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      updateSmokeHole();
      extra(i);
      hideSmoke();
    }
    int grown = Live::now().grownKind(before);
    setSmokeCalls(nullptr);
    return grown;
  }
};

TEST_F(DimmingLeaks, ThousandCyclesLeaveNoObjectBehindAndALeakedRegionIsCaught) {
  dimmingHooks() = {};
  EXPECT_EQ(cycleAndCheck(1000, [](int) {}), -1);

  // The same check must fail when one region is kept on purpose.
  std::vector<Region> leaked;
  int grown = cycleAndCheck(100, [&](int i) {
    if (i == 50) leaked.emplace_back(CreateRectRgn(0, 0, 10, 10));
  });
  EXPECT_EQ(grown, static_cast<int>(HandleKind::Region));
}

}  // namespace
