// The window utilities, kept windows and overlay against real windows, with
// no controller thread: every call runs on the test thread, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "dimming/hold_file.h"
#include "dimming/native.h"
#include "dimming/raised.h"
#include "dimming/smoke.h"
#include "dimming/targets.h"
#include "win32/winapi.h"
#include "dimming_gtest_fixture.h"
#include "app/globals.h"
#include "unit/testenv.h"

using namespace dp;
using namespace dpt;

namespace {


// --- window utilities ---------------------------------------------------------

TEST_F(Dimming, MainAppHwndFindsOnlyTheVisibleCardOfThisProcessAndFollowsItsReplacement) {
  auto other = helper.open("DuskPane", 10, 10, 200, 150);  // another program's "DuskPane"
  HWND hidden = ui.window(L"DpTestCard", L"DuskPane", 0, 0, 100, 100, 0, false);
  HWND lower = ui.window(L"DpTestCard", L"duskpane", 0, 0, 100, 100);
  HWND blank = ui.window(L"DpTestCard", L"DuskPane ", 0, 0, 100, 100);
  ensureSmokeClass();  // the overlay class, as the controller registers it
  HWND smokeLike = ui.window(L"DuskPaneSmoke", L"DuskPane", 0, 0, 100, 100);
  ASSERT_NE(smokeLike, nullptr);

  // With only decoys open, the search returns 0 and leaves the cache at 0, so the next call
  // searches again.
  EXPECT_EQ(mainAppHwnd(), 0u) << "nothing to take yet";
  EXPECT_EQ(mainHwndCache.load(), 0u) << "a failed search caches nothing";

  // A matching card is both returned and stored in mainHwndCache, so later calls can answer from
  // the cache.
  HWND first = makeCard();
  EXPECT_EQ(mainAppHwnd(), hv(first));
  EXPECT_EQ(mainHwndCache.load(), hv(first));

  // Once the cached card is destroyed, the cached handle must fail a check and be dropped;
  // otherwise the dead handle would come back instead of the new card.
  ui.destroy(first);
  card = makeCard(1400, 700, 300, 200);
  EXPECT_EQ(mainAppHwnd(), hv(card)) << "the stale handle is dropped and the new card found";

  for (HWND h : {hidden, lower, blank, smokeLike}) ui.retire(h);
  (void)other;
}

TEST_F(Dimming, WindowQueriesReadAnotherProcesssWindow) {
  auto w = helper.open("Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", 50, 50, 320, 240);
  auto untitled = helper.open("", 60, 60, 100, 100);
  // 700 characters, so the test expects windowTitle to read again with more room rather than cut
  // the title short.
  const std::string longTitle(700, 'x');  // more than the first read's room
  auto longer = helper.open(longTitle, 70, 70, 100, 100);
  ASSERT_NE(w.hwnd, nullptr);
  EXPECT_EQ(windowTitle(hv(longer.hwnd)), longTitle);
  // A title made of multi-byte UTF-8 sequences must come back byte for byte, so the read and the
  // conversion back to UTF-8 keep every character.
  EXPECT_EQ(windowTitle(hv(w.hwnd)), "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80");
  EXPECT_EQ(windowTitle(hv(untitled.hwnd)), "");
  EXPECT_EQ(className(hv(w.hwnd)), "DpHelperWin");
  // A null handle gives an empty name rather than an error.
  EXPECT_EQ(className(0), "");
  EXPECT_EQ(windowPID(hv(w.hwnd)), w.pid);
  // The helper runs as a separate process, so these queries really cross a process boundary.
  EXPECT_NE(w.pid, currentPID());
  EXPECT_EQ(currentThreadID(), GetCurrentThreadId());
  EXPECT_TRUE(visible(hv(w.hwnd)));
  EXPECT_FALSE(iconic(hv(w.hwnd)));
  EXPECT_FALSE(isTopmostWindow(hv(w.hwnd)));
  helper.minimise(w.hwnd);
  EXPECT_TRUE(iconic(hv(w.hwnd)));
  helper.topmost(untitled.hwnd);
  EXPECT_TRUE(isTopmostWindow(hv(untitled.hwnd)));
  // After the window closes, the same handle reads as not visible with an empty title, so callers
  // get defaults instead of failures for dead windows.
  helper.close(w.hwnd);
  EXPECT_FALSE(visible(hv(w.hwnd)));
  EXPECT_EQ(windowTitle(hv(w.hwnd)), "");
  // Expects the bounds of the single 1920 by 1080 test display; probes later in this file rely on
  // this size.
  EXPECT_EQ(virtualDesktop(), (rect{0, 0, 1920, 1080}));  // the test display
}

// --- kept windows -------------------------------------------------------------

TEST_F(Dimming, RaisedWindowsLieBeneathTheCardInListOrderAndLoweringRespectsTopmostBefore) {
  makeCard();
  auto a = helper.open("kept A", 100, 100, 300, 200);
  auto b = helper.open("kept B", 150, 150, 300, 200);
  auto c = helper.open("kept C", 200, 200, 300, 200);
  helper.topmost(c.hwnd);  // always-on-top before we ever touch it

  // Raising stacks the list in order beneath the card, so the last listed ends up directly under
  // it: card, then c, then b, then a.
  raiseTargets({hv(a.hwnd), hv(b.hwnd), hv(c.hwnd)});
  EXPECT_EQ(GetWindow(card, GW_HWNDNEXT), c.hwnd);
  EXPECT_EQ(GetWindow(c.hwnd, GW_HWNDNEXT), b.hwnd);
  EXPECT_EQ(GetWindow(b.hwnd, GW_HWNDNEXT), a.hwnd);

  bool was = true;
  ASSERT_TRUE(raisedHas(a.hwnd, &was));
  EXPECT_FALSE(was);
  ASSERT_TRUE(raisedHas(c.hwnd, &was));
  EXPECT_TRUE(was);
  // A second raise (a is in the topmost band by now) keeps the first record.
  raiseTargets({hv(a.hwnd)});
  ASSERT_TRUE(raisedHas(a.hwnd, &was));
  EXPECT_FALSE(was);

  // Lowers every raised window except those listed; c is only dropped from the record, not
  // lowered, because it was topmost before the raise.
  lowerRaised({hv(b.hwnd)});  // b stays raised and remembered
  EXPECT_FALSE(isTopmostWindow(hv(a.hwnd)));
  EXPECT_TRUE(isTopmostWindow(hv(c.hwnd))) << "was always-on-top before: left alone";
  EXPECT_FALSE(raisedHas(a.hwnd));
  EXPECT_FALSE(raisedHas(c.hwnd));
  EXPECT_TRUE(raisedHas(b.hwnd));

  // An empty keep list lowers and forgets every remaining raised window.
  lowerRaised({});
  EXPECT_FALSE(isTopmostWindow(hv(b.hwnd)));
  {
    // raisedWasTopmost is guarded by raisedMu, so it is read under the lock.
    std::lock_guard<std::mutex> lk(raisedMu);
    EXPECT_TRUE(raisedWasTopmost.empty());
  }
}

// A run that dies while dimmed cannot lower what it raised: the record it
// wrote before the raise lets the next start do it, for the window it put
// above and for nothing else (not one that was above by itself, not a handle
// that now belongs to another program's window). A clean hide leaves no
// record behind.
TEST_F(Dimming, WhatADeadRunRaisedIsLoweredAtTheNextStartAndNothingElse) {
  dptest::ScopedLocalAppData files;
  auto ours = helper.open("raised by us", 100, 100, 300, 200);
  auto own = helper.open("above by itself", 150, 150, 300, 200);
  auto other = helper.open("another program's", 200, 200, 300, 200);
  helper.topmost(own.hwnd);
  // Only ours is written to the hold file: own was already topmost and is left out. Each entry
  // holds the handle, the owner's process ID and the class name.
  raiseTargets({hv(ours.hwnd), hv(own.hwnd)});
  EXPECT_EQ(holdFile().read().raised,
            (std::vector<RaisedEntry>{{hv(ours.hwnd), static_cast<std::int64_t>(ours.pid), "DpHelperWin"}}));

  // The run dies: what it knew of its raise goes with it, the windows stay.
  {
    // Clearing the in-memory record while the windows stay on top plays the part of a run that
    // died.
    std::lock_guard<std::mutex> lk(raisedMu);
    raisedWasTopmost.clear();
  }
  helper.topmost(other.hwnd);
  // An entry whose handle and class match a live topmost window but whose process ID is off by
  // one, so the restore must treat it as another program's window.
  holdFile().update([&](HoldRecord& r) {
    r.raised.push_back({hv(other.hwnd), static_cast<std::int64_t>(other.pid) + 1, "DpHelperWin"});
  });
  // The restore lowers only entries whose process ID and class still match; the check waits
  // because the lowering is allowed to land a little later.
  restoreStaleRaised();
  EXPECT_TRUE(waitUntil([&] { return !isTopmostWindow(hv(ours.hwnd)); }));
  EXPECT_TRUE(isTopmostWindow(hv(own.hwnd)));
  EXPECT_TRUE(isTopmostWindow(hv(other.hwnd)));
  // Every entry is removed once handled, whether it was lowered or skipped.
  EXPECT_TRUE(holdFile().read().raised.empty());

  // A raise followed by a clean lower writes one entry and then removes it, leaving no record.
  raiseTargets({hv(ours.hwnd)});
  EXPECT_EQ(holdFile().read().raised.size(), 1u);
  lowerRaised({});
  EXPECT_TRUE(holdFile().read().raised.empty());
}

TEST_F(Dimming, WithoutTheCardKeptWindowsGoToTheTopmostBand) {
  auto a = helper.open("kept alone", 100, 100, 300, 200);
  // With no card there is nothing to stack beneath, so the raise puts the window into the topmost
  // band instead.
  ASSERT_EQ(mainAppHwnd(), 0u);
  raiseTargets({hv(a.hwnd)});
  EXPECT_TRUE(isTopmostWindow(hv(a.hwnd)));
  lowerRaised({});
  EXPECT_FALSE(isTopmostWindow(hv(a.hwnd)));
}

TEST_F(Dimming, FocusTargetRestoresAMinimisedWindowAndIgnoresBadIndexes) {
  makeCard();
  auto a = helper.open("focus A", 100, 100, 300, 200);
  auto b = helper.open("focus B", 500, 100, 300, 200);
  setTargets({hv(a.hwnd), hv(b.hwnd)});
  helper.minimise(b.hwnd);
  ASSERT_TRUE(iconic(hv(b.hwnd)));

  LogTail log;
  // With two targets, -1, 2 (one past the end) and 1000 are all out of range.
  for (std::intptr_t bad : {std::intptr_t{-1}, std::intptr_t{2}, std::intptr_t{1000}}) focusTarget(bad);
  EXPECT_TRUE(iconic(hv(b.hwnd)));
  EXPECT_EQ(log.text(), "") << "out of range: nothing done, nothing logged";

  // A valid index restores the minimised window and logs the index it used.
  focusTarget(1);
  EXPECT_FALSE(iconic(hv(b.hwnd)));
  EXPECT_TRUE(log.has("focus target 1"));

  // A closed kept window: nothing happens, nothing is logged, it stays listed.
  helper.close(a.hwnd);
  log.mark();
  // The dead window at index 0 is skipped silently and stays in the list; only pruning removes it.
  focusTarget(0);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(targetsSnapshot().size(), 2u);
  EXPECT_TRUE(pruneDeadTargets());
  EXPECT_EQ(targetsSnapshot(), (std::vector<hwnd_t>{hv(b.hwnd)}));
  helper.close(b.hwnd);
  EXPECT_FALSE(pruneDeadTargets());
  EXPECT_TRUE(targetsSnapshot().empty());
}

TEST_F(Dimming, KeepCardVisibleLiftsTheCardOnlyWhenAnotherProgramCoversItsCentre) {
  // The card spans 1500 to 1800 by 800 to 1000, so its centre is (1650, 900), inside the cover's
  // 1400 to 1900 by 700 to 1050.
  makeCard(1500, 800, 300, 200);
  auto cover = helper.open("cover", 1400, 700, 500, 350);
  helper.topmost(cover.hwnd);
  POINT centre{1650, 900};
  ASSERT_EQ(WindowFromPoint(centre), cover.hwnd);
  keepCardVisible();
  EXPECT_EQ(WindowFromPoint(centre), card);

  // A window of this process at the centre: the card is left where it is.
  HWND own = ui.window(L"DpTestCard", L"own", 1550, 850, 200, 100);
  ASSERT_EQ(WindowFromPoint(centre), own);
  keepCardVisible();
  EXPECT_EQ(WindowFromPoint(centre), own);
  ui.retire(own);
}

// --- overlay ------------------------------------------------------------------

TEST_F(Dimming, OverlayCoversTheDesktopWithHolesOverKeptWindowsAndTheCard) {
  makeCard(1500, 800, 300, 200);
  auto a = helper.open("hole A", 100, 100, 400, 300);
  auto b = helper.open("hole B", 600, 200, 500, 400);
  // At 30 pixels tall the hole keeps the full height and only loses the horizontal inset.
  auto tiny = helper.open("tiny", 1200, 100, 120, 30);  // too short for a vertical inset
  setTargets({hv(a.hwnd), hv(b.hwnd), hv(tiny.hwnd)});
  LogTail log;
  showSmoke();
  ASSERT_TRUE(smokeOn.load());
  // The log counts the targets, here three.
  EXPECT_TRUE(log.has("smoke on, 3 target(s)"));

  HWND smoke = reinterpret_cast<HWND>(smokeWindow());
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(className(hv(smoke)), "DuskPaneSmoke");
  EXPECT_EQ(windowTitle(hv(smoke)), "DuskPane Smoke");
  // Compared as one whole value, so any added or dropped extended-style bit fails the test.
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongW(smoke, GWL_EXSTYLE)), 0x08080088u);
  // WS_POPUP and nothing else of ours (the system adds WS_CLIPSIBLINGS, and WS_VISIBLE while shown).
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongW(smoke, GWL_STYLE)) &
                ~static_cast<std::uint32_t>(WS_VISIBLE | WS_CLIPSIBLINGS),
            static_cast<std::uint32_t>(WS_POPUP));
  // The class is registered with redraw on resize, the arrow cursor, no icon and a solid black
  // background brush.
  WNDCLASSEXW wc{sizeof(wc)};
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"DuskPaneSmoke", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_VREDRAW | CS_HREDRAW));
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(wc.hIcon, nullptr);
  LOGBRUSH brush{};
  ASSERT_EQ(GetObjectW(wc.hbrBackground, sizeof(brush), &brush), static_cast<int>(sizeof(brush)));
  EXPECT_EQ(brush.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(brush.lbColor, RGB(0, 0, 0));
  // An alpha of 170 out of 255 makes the black layer about two thirds opaque.
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(smoke, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 170);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  EXPECT_TRUE(IsWindowVisible(smoke));
  // The overlay covers the whole virtual desktop; holes are cut from it by a window region.
  EXPECT_EQ(windowRect(smoke), virtualDesktop());

  struct Probe {
    int x, y;
    bool dimmed;
    const char* what;
  };
  rect ra = windowRect(a.hwnd), rb = windowRect(b.hwnd), rt = windowRect(tiny.hwnd), rc = windowRect(card);
  // A spans 100 to 500 by 100 to 400 with an 8-pixel inset: (108, 108) lies in the hole, (103,
  // 250) is dimmed, and (492, 250) is dimmed because the hole's right edge at 500 - 8 is
  // exclusive.
  Probe probes[] = {
      {(ra.Left + ra.Right) / 2, (ra.Top + ra.Bottom) / 2, false, "centre of A"},
      {ra.Left + 8, ra.Top + 8, false, "A's inset corner"},
      {ra.Left + 3, (ra.Top + ra.Bottom) / 2, true, "A's border, inside the 8-pixel inset"},
      {ra.Right - 8, (ra.Top + ra.Bottom) / 2, true, "A's right edge less the inset (exclusive)"},
      {(rb.Left + rb.Right) / 2, (rb.Top + rb.Bottom) / 2, false, "centre of B"},
      {(rt.Left + rt.Right) / 2, rt.Top, false, "tiny's top row: no vertical inset"},
      {rt.Left + 3, rt.Top, true, "tiny's left border: horizontal inset"},
      {rc.Left, rc.Top, false, "card's corner: its full rectangle"},
      {rc.Right - 1, rc.Bottom - 1, false, "card's far corner"},
      {rc.Left - 1, rc.Top, true, "just left of the card"},
      {5, 5, true, "bare desktop"},
      {1919, 1079, true, "desktop's last pixel"},
  };
  // dimmedAt reports whether the point lies inside the overlay's visible region.
  for (const auto& p : probes) EXPECT_EQ(dimmedAt(smoke, p.x, p.y), p.dimmed) << p.what;

  auto g = smokeGeometry();
  EXPECT_EQ(g.bounds, virtualDesktop());
  // Three kept windows plus the card make four holes.
  ASSERT_EQ(g.holes.size(), 4u);
  EXPECT_EQ(g.holes.back(), rc) << "the card comes last, without inset";

  log.mark();
  // Hiding empties the geometry as well, so the next show compares against nothing and applies its
  // changes in full.
  hideSmoke();
  EXPECT_FALSE(smokeOn.load());
  EXPECT_FALSE(IsWindowVisible(smoke));
  EXPECT_TRUE(smokeGeometry().holes.empty());
  EXPECT_EQ(smokeGeometry().bounds, rect{});
  EXPECT_TRUE(log.has("smoke off"));
}

TEST_F(Dimming, ShowWithNoLiveKeptWindowOnlyPushesTheState) {
  int emits = 0;
  dimmingHooks().emitNow = [&] { ++emits; };
  auto a = helper.open("gone", 100, 100, 300, 200);
  setTargets({hv(a.hwnd)});
  helper.close(a.hwnd);
  LogTail log;
  CountCalls counted;
  // The only target is already closed: the overlay stays off and no window call is made, yet every
  // call pushes the state, so the two calls give two emits.
  showSmoke();
  setTargets({});
  showSmoke();
  dimmingHooks().emitNow = nullptr;
  EXPECT_EQ(emits, 2);
  EXPECT_FALSE(smokeOn.load());
  EXPECT_EQ(counted.calls.changes(), 0);
  EXPECT_FALSE(log.has("smoke on"));
}

TEST_F(Dimming, AnUpdateWithNothingMovedTouchesNothingAndOnlyMatchingLocationEventsUpdate) {
  makeCard(1500, 800, 300, 200);
  auto kept = helper.open("tracked", 100, 100, 400, 300);
  auto stranger = helper.open("stranger", 700, 100, 400, 300);
  setTargets({hv(kept.hwnd)});
  showSmoke();
  ASSERT_TRUE(smokeOn.load());
  CountCalls counted;
  auto& n = counted.calls;

  // An update that finds the same geometry as last time skips every window call, so repeated
  // updates cost nothing.
  updateSmokeHole();
  updateSmokeHole();
  EXPECT_EQ(n.changes(), 0) << "nothing moved: no MoveWindow, SetWindowRgn, ShowWindow or SetWindowPos";

  helper.move(kept.hwnd, 150, 120, 400, 300);
  struct Event {
    DWORD event;
    HWND hwnd;
    LONG idObject;
    const char* what;
  } filtered[] = {
      {EVENT_OBJECT_LOCATIONCHANGE, kept.hwnd, OBJID_CARET, "a child object"},
      {EVENT_OBJECT_LOCATIONCHANGE, stranger.hwnd, OBJID_WINDOW, "a window neither kept nor the card"},
      {EVENT_OBJECT_SHOW, kept.hwnd, OBJID_WINDOW, "another event"},
      {EVENT_OBJECT_LOCATIONCHANGE, nullptr, OBJID_WINDOW, "no window"},
  };
  // Each event differs from a real move in one field (object, window or event type) and must be
  // dropped before any recomputation.
  for (const auto& e : filtered) {
    winEventProc(nullptr, e.event, e.hwnd, e.idObject, 0, 0, 0);
    EXPECT_EQ(n.changes(), 0) << e.what;
  }
  // A matching move redoes all four calls exactly once: move, region, show and raise to the top.
  winEventProc(nullptr, EVENT_OBJECT_LOCATIONCHANGE, kept.hwnd, OBJID_WINDOW, 0, 0, 0);
  EXPECT_EQ(n.moves.load(), 1);
  EXPECT_EQ(n.regions.load(), 1);
  EXPECT_EQ(n.shows.load(), 1);
  EXPECT_EQ(n.tops.load(), 1);
  HWND smoke = reinterpret_cast<HWND>(smokeWindow());
  // The window now spans 150 to 550, so (158, 128) is in the hole; (108, 108) is outside it and
  // dimmed again.
  EXPECT_FALSE(dimmedAt(smoke, 150 + 8, 120 + 8)) << "the hole followed the window";
  EXPECT_TRUE(dimmedAt(smoke, 100 + 8, 100 + 8)) << "and left its old place";

  // The card moving is seen through the cached handle.
  SetWindowPos(card, nullptr, 1400, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The card is recognised through mainHwndCache; it now starts at (1400, 700) and its hole has no
  // inset, so (1401, 701) is clear.
  winEventProc(nullptr, EVENT_OBJECT_LOCATIONCHANGE, card, OBJID_WINDOW, 0, 0, 0);
  EXPECT_EQ(n.regions.load(), 2);
  EXPECT_FALSE(dimmedAt(smoke, 1401, 701));

  // Off: the same event does nothing.
  hideSmoke();
  helper.move(kept.hwnd, 300, 300, 400, 300);
  // With dimming off, location events change nothing.
  int before = n.changes();
  winEventProc(nullptr, EVENT_OBJECT_LOCATIONCHANGE, kept.hwnd, OBJID_WINDOW, 0, 0, 0);
  EXPECT_EQ(n.changes(), before);
}

TEST_F(Dimming, EmptyingTheListLeavesTheOverlayAsItWasAndClosingTheLastKeptWindowLiftsIt) {
  makeCard();
  auto kept = helper.open("last", 100, 100, 400, 300);
  setTargets({hv(kept.hwnd)});
  showSmoke();
  auto before = smokeGeometry();
  CountCalls counted;
  // With an empty list the update keeps the old holes and dimming stays on: emptying the list
  // alone does not hide the overlay.
  setTargets({});  // what msgResetTargetList does
  helper.move(kept.hwnd, 200, 200, 400, 300);
  updateSmokeHole();
  EXPECT_EQ(counted.calls.changes(), 0);
  EXPECT_TRUE(smokeGeometry() == before);
  EXPECT_TRUE(smokeOn.load());

  setTargets({hv(kept.hwnd)});
  helper.close(kept.hwnd);
  LogTail log;
  // Once the only kept window is closed, the update prunes it, finds no live target and turns
  // dimming off.
  updateSmokeHole();
  EXPECT_FALSE(smokeOn.load());
  EXPECT_TRUE(log.has("smoke off"));
  EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(smokeWindow())));
  EXPECT_TRUE(targetsSnapshot().empty());
}

TEST_F(Dimming, ANewChoiceWithNoLiveWindowEndsDimmingThatWasOn) {
  makeCard();
  auto kept = helper.open("kept", 100, 100, 400, 300);
  auto gone = helper.open("gone", 600, 100, 300, 200);
  setTargets({hv(kept.hwnd)});
  showSmoke();
  ASSERT_TRUE(smokeOn.load());
  helper.close(gone.hwnd);
  int emits = 0;
  dimmingHooks().emitNow = [&] { ++emits; };
  LogTail log;
  // What SelectWindows posts: a new list whose only window is already closed, then a showing.
  setTargets({});
  addTarget(hv(gone.hwnd));
  // Showing a list with no live window turns off dimming that was on, and pushes the state once.
  showSmoke();
  dimmingHooks().emitNow = nullptr;
  EXPECT_FALSE(smokeOn.load());
  EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(smokeWindow())));
  EXPECT_TRUE(log.has("smoke off"));
  EXPECT_EQ(emits, 1);
}

TEST_F(Dimming, ClearTargetsHidesAndEmpties) {
  makeCard();
  auto kept = helper.open("cleared", 100, 100, 400, 300);
  setTargets({hv(kept.hwnd)});
  showSmoke();
  ASSERT_TRUE(smokeOn.load());
  // A single call hides the overlay, empties the list and lowers what was raised.
  clearTargets();
  EXPECT_FALSE(smokeOn.load());
  EXPECT_FALSE(hasTargets());
  EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(smokeWindow())));
  EXPECT_FALSE(isTopmostWindow(hv(kept.hwnd))) << "lowered on the way out";
}

}  // namespace

namespace {

// Counts self-destructs for the whole process; only the doomed window in the test below uses this
// procedure.
std::atomic<int> selfDestructs{0};
// A kept window that closes the moment anyone changes its place in the z-order.
LRESULT CALLBACK destroyWhenRaised(HWND h, UINT m, WPARAM w, LPARAM l) {
  // SWP_NOZORDER being clear means the z-order changed, so the window is destroyed from inside the
  // raise call itself.
  if (m == WM_WINDOWPOSCHANGED && !(reinterpret_cast<WINDOWPOS*>(l)->flags & SWP_NOZORDER)) {
    ++selfDestructs;
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// The hooks the overlay calls back through, counted.
struct HookCounts {
  std::atomic<int> emits{0}, flushes{0}, mutes{0}, unmutes{0};
  // Replaces the overlay's hooks with counters for this object's lifetime; muteToastsNow answers
  // true, so a real showing mutes banners once.
  HookCounts() {
    dimmingHooks().emitNow = [this] { ++emits; };
    dimmingHooks().flushPrefs = [this] { ++flushes; };
    dimmingHooks().setBannersMuted = [this](bool m) { ++(m ? mutes : unmutes); };
    dimmingHooks().muteToastsNow = [] { return true; };
  }
  // Resets every hook so later tests start with none installed.
  ~HookCounts() { dimmingHooks() = {}; }
  // Not copyable: the lambdas capture this, so a copy would keep counting into the original.
  HookCounts(const HookCounts&) = delete;
  HookCounts& operator=(const HookCounts&) = delete;
};

}  // namespace

TEST_F(Dimming, ShowingAKeptWindowThatClosesAsItIsRaisedLeavesDimmingOff) {
  makeCard();
  HWND doomed = nullptr;
  // Created on the ui helper's thread, so the messages sent by the raise are handled there while
  // showSmoke waits.
  ui.run([&] {
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = destroyWhenRaised;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DpDestroyWhenRaised";
    RegisterClassExW(&wc);
    // Hidden: Wine takes its time over destroying a shown window.
    doomed = CreateWindowExW(0, L"DpDestroyWhenRaised", L"doomed", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  });
  ASSERT_NE(doomed, nullptr);
  setTargets({hv(doomed)});
  HookCounts hooks;
  LogTail log;
  showSmoke();
  // Exactly one self-destruct shows that the raise really ran and the window died during it.
  ASSERT_EQ(selfDestructs.load(), 1) << "the raise must have reached the window";
  EXPECT_FALSE(smokeOn.load());
  EXPECT_FALSE(log.has("smoke on")) << log.text();
  EXPECT_EQ(hooks.mutes.load(), 0) << "banners are never muted with nothing dimmed";
  EXPECT_GE(hooks.emits.load(), 1) << "the state is pushed";
  // The dead window is pruned, and nothing stays in the raised record because it is gone.
  EXPECT_FALSE(hasTargets());
  if (HWND smoke = reinterpret_cast<HWND>(smokeWindow())) {
    EXPECT_FALSE(IsWindowVisible(smoke));
  }
  std::lock_guard<std::mutex> lk(raisedMu);
  EXPECT_TRUE(raisedWasTopmost.empty());
}

TEST_F(Dimming, HideWhileAlreadyOffStillLogsSavesAndPushes) {
  HookCounts hooks;
  ASSERT_FALSE(smokeOn.load());
  // Each pass adds one log line, one flush, one emit and one unmute even though dimming was
  // already off.
  for (int i = 1; i <= 2; ++i) {
    LogTail log;
    hideSmoke();
    EXPECT_TRUE(log.has("smoke off"));
    EXPECT_EQ(hooks.flushes.load(), i);
    EXPECT_EQ(hooks.emits.load(), i);
    EXPECT_EQ(hooks.unmutes.load(), i);
  }
}

// Hiding the overlay window can take a while (Wine waits up to 2 s for a
// window manager to withdraw it); the banners are back before that starts.
TEST_F(Dimming, BannersComeBackBeforeTheOverlayWindowIsHidden) {
  makeCard();
  auto kept = helper.open("kept while banners muted", 100, 100, 400, 300);
  setTargets({hv(kept.hwnd)});
  HookCounts hooks;
  showSmoke();
  ASSERT_TRUE(smokeOn.load());
  ASSERT_EQ(hooks.mutes.load(), 1);
  // Forwards every call to the real Win32 calls, and on hide records how many unmutes had happened
  // before the window is hidden.
  struct SeesBanners final : SmokeCalls {
    HookCounts* hooks = nullptr;
    int unmutesAtHide = -1;
    void move(hwnd_t s, const rect& b) override { win32SmokeCalls().move(s, b); }
    void region(hwnd_t s, const rect& b, const std::vector<rect>& h) override { win32SmokeCalls().region(s, b, h); }
    void show(hwnd_t s) override { win32SmokeCalls().show(s); }
    void toTop(hwnd_t s) override { win32SmokeCalls().toTop(s); }
    void hide(hwnd_t s) override {
      unmutesAtHide = hooks->unmutes.load();
      win32SmokeCalls().hide(s);
    }
  } sees;
  sees.hooks = &hooks;
  // Installed only around hideSmoke, then reset with nullptr so later calls use the default calls
  // again.
  setSmokeCalls(&sees);
  hideSmoke();
  setSmokeCalls(nullptr);
  EXPECT_FALSE(smokeOn.load());
  // One unmute already counted at hide means the banners came back before the slow hide started.
  EXPECT_EQ(sees.unmutesAtHide, 1);
  EXPECT_EQ(hooks.unmutes.load(), 1);
}

TEST_F(Dimming, FocusTargetWhileDimmingMovesTheHoleAtOnceKeepsTheCardOnTopAndIsLoweredAtHide) {
  makeCard(1500, 800, 300, 200);
  auto a = helper.open("focused while dimmed", 100, 100, 400, 300);
  auto late = helper.open("added after the showing", 700, 100, 400, 300);
  setTargets({hv(a.hwnd)});
  showSmoke();
  ASSERT_TRUE(smokeOn.load());
  // Added after the showing, so nothing raised it yet.
  addTarget(hv(late.hwnd));  // kept, but never raised by a showing
  // A stranger covers the card; the kept window moves (no tick runs here).
  auto cover = helper.open("cover", 1400, 700, 500, 350);
  helper.topmost(cover.hwnd);
  helper.move(a.hwnd, 200, 150, 400, 300);

  // Focusing while on recomputes the holes at once: the window now spans 200 to 600, so (208, 158)
  // is clear, and the card is lifted back above the cover.
  focusTarget(0);
  HWND smoke = reinterpret_cast<HWND>(smokeWindow());
  EXPECT_FALSE(dimmedAt(smoke, 200 + 8, 150 + 8)) << "the hole followed at once";
  EXPECT_EQ(WindowFromPoint(POINT{1650, 900}), card) << "the card was lifted above the cover";
  focusTarget(1);
  EXPECT_TRUE(isTopmostWindow(hv(late.hwnd)));
  EXPECT_TRUE(raisedHas(late.hwnd)) << "placed beneath the card, so recorded for lowering";

  hideSmoke();
  EXPECT_FALSE(isTopmostWindow(hv(a.hwnd)));
  EXPECT_FALSE(isTopmostWindow(hv(late.hwnd)));
  EXPECT_TRUE(isTopmostWindow(hv(cover.hwnd))) << "topmost by its own choice";
}

// Whatever the order of showing, hiding, focusing and changing the list, once
// dimming is off no window is left always-on-top unless it was before we
// first touched it; while dimming is off, focusing never pins a window.
// Without a card the windows go to the top of the always-on-top band (Wine
// does not mark a window placed beneath a topmost one as topmost itself).
TEST_F(Dimming, NoWindowIsLeftAlwaysOnTopByUsAfterAnySequence) {
  // With no card, raised windows go into the topmost band, which makes any left-over pinning
  // visible to isTopmostWindow.
  ASSERT_EQ(mainAppHwnd(), 0u);
  struct W {
    HelperWindows::Win w;
    bool topmostBefore;
  };
  std::vector<W> ws;
  // Four windows, of which only the last is topmost before the walk starts.
  for (int i = 0; i < 4; ++i) ws.push_back({helper.open("walk " + std::to_string(i), 100 + 60 * i, 100, 300, 200), i == 3});
  helper.topmost(ws[3].w.hwnd);
  // Once dimming is off, each window must be back to its state from before the walk.
  auto checkOff = [&](const std::string& when) {
    for (const W& x : ws)
      EXPECT_EQ(isTopmostWindow(hv(x.w.hwnd)), x.topmostBefore) << when << ": " << windowTitle(hv(x.w.hwnd));
  };
  // A fixed seed, so a failing walk can be replayed exactly.
  std::mt19937 rng(20261215);
  // Gives a value in [0, n).
  auto next = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string trail;
  int offFocuses = 0;  // focusing, while off, a window that was not on top by itself
  for (int step = 0; step < 60; ++step) {
    // Five cases: 0 picks a list, 1 shows, 2 hides, and 3 and 4 both focus, so focusing comes up
    // twice as often.
    switch (next(5)) {
      case 0: {  // a new choice of kept windows
        std::vector<hwnd_t> list;
        for (const W& x : ws)
          if (next(2)) list.push_back(hv(x.w.hwnd));
        setTargets(list);
        trail += " pick" + std::to_string(list.size());
        break;
      }
      case 1:
        showSmoke();
        trail += " show";
        break;
      case 2:
        hideSmoke();
        trail += " hide";
        break;
      default: {
        std::vector<hwnd_t> now = targetsSnapshot();
        // The index runs from -1 up to the list size: with two targets, next(3) gives 0 to 2, and
        // one time in eight 1 is taken away, so 2 and -1 both test out-of-range input.
        std::intptr_t i = static_cast<std::intptr_t>(next(now.size() + 1)) - (next(8) == 0 ? 1 : 0);
        // Counted only for an in-range focus while off on a window other than the one that was
        // topmost by itself.
        if (!smokeOn.load() && i >= 0 && i < static_cast<std::intptr_t>(now.size()) &&
            now[static_cast<std::size_t>(i)] != hv(ws[3].w.hwnd))
          ++offFocuses;
        focusTarget(i);
        trail += " focus" + std::to_string(i);
        break;
      }
    }
    // Checked only while off, because while dimming is on the kept windows are meant to be raised.
    if (!smokeOn.load()) checkOff("after" + trail);
    // Stops at the first failure, so the trail in the message ends at the step that broke.
    if (HasFailure()) break;
  }
  hideSmoke();  // what shutdown does
  checkOff("at the end" + trail);
  // Makes sure the walk really focused a window while dimming was off, so the rule was exercised.
  EXPECT_GT(offFocuses, 0) << "the walk never focused while off:" << trail;
}
