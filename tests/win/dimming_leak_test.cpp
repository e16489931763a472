// No GDI object or handle outlives a show/update/hide cycle, counted through
// the handle owners and, because an object that never had an owner would slip
// past those, through the system's own table of this process's GDI objects.
#include <gtest/gtest.h>

#include "win32/handles.h"
#include "dimming/native.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "dimming_gtest_fixture.h"
#include "app/globals.h"

using namespace dp;
using namespace dpt;

namespace {


// --- no leaks -----------------------------------------------------------------

// Live GDI objects of this process as the system sees them. GetGuiResources
// answers 0 under Wine; there a handle whose upper half is 0 matches the table
// entry of any generation, so walking the table's indexes counts the regions.
long systemGdiObjects() {
  if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return static_cast<long>(n);
  long regions = 0;
  for (std::uintptr_t i = 0x20; i < 0x10020; ++i)
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) == OBJ_REGION) ++regions;
  return regions;
}

struct Live {
  long counts[static_cast<int>(HandleKind::Count)];
  long system = 0;
  static Live now() {
    Live l{};
    l.system = systemGdiObjects();
    for (int k = 0; k < static_cast<int>(HandleKind::Count); ++k) l.counts[k] = liveHandles(static_cast<HandleKind>(k));
    return l;
  }
  // The first kind whose count differs, kSystem when only the system's count
  // does, or -1.
  static constexpr int kSystem = static_cast<int>(HandleKind::Count);
  int grownKind(const Live& before) const {
    for (int k = 0; k < static_cast<int>(HandleKind::Count); ++k)
      if (counts[k] != before.counts[k]) return k;
    return system != before.system ? kSystem : -1;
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

// First in the file, while the overlay does not exist yet: SetWindowRgn then
// refuses the region, which stays ours to delete.
TEST_F(DimmingLeaks, ARegionTheWindowRefusesIsDeleted) {
  ASSERT_EQ(smokeWindow(), 0u);
  {
    long base = systemGdiObjects();
    Region seen(CreateRectRgn(0, 0, 10, 10));
    ASSERT_EQ(systemGdiObjects(), base + 1) << "the system's count must see a region to be a witness";
  }
  Live before = Live::now();
  for (int i = 0; i < 20; ++i) setSmokeRegion(rect{0, 0, 1920, 1080}, {rect{100, 100, 500, 400}});
  EXPECT_EQ(Live::now().grownKind(before), -1);
}

TEST_F(DimmingLeaks, ThousandCyclesLeaveNoObjectBehindAndALeakedRegionIsCaught) {
  dimmingHooks() = {};
  EXPECT_EQ(cycleAndCheck(1000, [](int) {}), -1);

  // The same check must fail when one region is kept on purpose.
  std::vector<Region> leaked;
  int grown = cycleAndCheck(100, [&](int i) {
    if (i == 50) leaked.emplace_back(CreateRectRgn(0, 0, 10, 10));
  });
  EXPECT_EQ(grown, static_cast<int>(HandleKind::Region));

  // And when the leaked region never had an owner at all.
  HRGN raw = nullptr;
  grown = cycleAndCheck(100, [&](int i) {
    if (i == 50) raw = CreateRectRgn(0, 0, 10, 10);
  });
  EXPECT_EQ(grown, Live::kSystem);
  DeleteObject(raw);
}

}  // namespace
