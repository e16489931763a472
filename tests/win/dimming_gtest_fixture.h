#pragma once
// The GoogleTest fixture shared by the Win32 dimming tests (the benchmarks use
// dimming_fixture.h alone, without GoogleTest).
#include <gtest/gtest.h>

#include "dimming_fixture.h"

namespace dpt {

// The fixture the Win32 dimming tests share: a helper process with windows,
// an empty kept list, and a card window of this process when a test wants one.
class Dimming : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(helper.running()) << "dp_helperwin.exe not started";
    dp::setTargets({});
  }
  void TearDown() override {
    dp::hideSmoke();
    dp::setTargets({});
    if (card) ui.retire(card);
    dp::mainHwndCache.store(0);  // a retired card is still a window
  }
  HWND makeCard(int x = 1500, int y = 800, int w = 300, int h = 200) {
    card = ui.card(x, y, w, h);
    return card;
  }
  bool raisedHas(HWND h, bool* wasTopmost = nullptr) {
    std::lock_guard<std::mutex> lk(dp::raisedMu);
    auto it = dp::raisedWasTopmost.find(hv(h));
    if (it == dp::raisedWasTopmost.end()) return false;
    if (wasTopmost) *wasTopmost = it->second;
    return true;
  }

  HelperWindows helper;
  inline static UiThread ui;
  HWND card = nullptr;
};

}  // namespace dpt
