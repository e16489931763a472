// The card's size rules, docking and remembered place.
#include <gtest/gtest.h>

#include <thread>

#include "app_fakes.h"
#include "app/card_rules.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using fake::Rig;
using Sizes = std::vector<std::pair<int, int>>;
using Moves = std::vector<std::pair<int, int>>;

TEST(CardRules, OnscreenAllowsFiftyPixelsPastLeftAndTopOnly) {
  const rect vd{0, 0, 1920, 1080};
  struct Case {
    std::int64_t x, y;
    bool want;
  } cases[] = {
      {-50, -50, true}, {1870, 1030, true}, {0, 0, true},          {-51, 0, false},       {1871, 0, false},
      {0, 1031, false}, {0, -51, false},    {INT64_MIN, 0, false}, {0, INT64_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(onscreen(vd, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(CardRules, DockSitsInsideTheWorkAreaCorner) {
  std::int32_t x = 0, y = 0;
  dockPosition({0, 0, 1920, 1040}, {10, 20, 415, 329}, 16, x, y);
  EXPECT_EQ(x, 1499);
  EXPECT_EQ(y, 715);
  // Larger than the work area: stuck to its left and top edges.
  dockPosition({100, 50, 600, 400}, {0, 0, 800, 700}, 16, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  // A second monitor left of the first.
  dockPosition({-1280, 0, 0, 984}, {0, 0, 270, 172}, 16, x, y);
  EXPECT_EQ(x, -286);
  EXPECT_EQ(y, 796);
}

TEST(BaseSize, RunningSizesFollowSoundKeptWindowsAndFit) {
  struct Case {
    const char* sound;
    std::vector<hwnd_t> kept;
    Size want;
  } cases[] = {
      {"none", {0x20}, {270, 172}},
      {"none", {}, {270, 172}},
      {"rain", {0x20, 0x30, 0x40}, {270, 240}},
      {"brown", {0x20}, {270, 206}},
      {"none", {0x20, 0x30}, {270, 206}},
  };
  for (const auto& c : cases) {
    Rig r;
    r.model.setAutoFocus(false);
    r.model.setSound(c.sound);
    r.ops.setTargets(c.kept);
    EXPECT_EQ(r.app.baseSize(), (Size{300, 330})) << "idle: the saved card size";
    r.app.Start();
    EXPECT_EQ(r.app.baseSize(), c.want) << c.sound << " " << c.kept.size();
    EXPECT_EQ(r.shell.sz(), std::make_pair(static_cast<int>(c.want.w), static_cast<int>(c.want.h)));
  }
  Rig r;
  r.model.setAutoFocus(false);
  r.ops.setTargets({0x20});
  r.app.Start();
  r.app.GrowCompact(30);
  EXPECT_EQ(r.app.baseSize(), (Size{270, 202}));
}

TEST(GrowCompact, GrantsUpToTheLimitAndRefusesWholeBeyondIt) {
  Rig r;
  r.model.setAutoFocus(false);
  r.app.Start();
  r.app.GrowCompact(100);
  EXPECT_EQ(r.shell.sz().second, 272);
  r.app.GrowCompact(100);
  EXPECT_EQ(r.shell.sz().second, 372);
  r.shell.clearRecords();
  r.app.GrowCompact(50);
  EXPECT_TRUE(r.shell.askedNow().empty());
  EXPECT_EQ(r.app.fitExtra, 200);
  r.app.GrowCompact(INT64_MAX);
  EXPECT_EQ(r.app.fitExtra, 200);
  r.app.GrowCompact(40);
  EXPECT_EQ(r.app.fitExtra, 240);
  // The next change of run state gives the extra back.
  r.app.Pause();
  EXPECT_EQ(r.app.fitExtra, 0);
}

TEST(GrowCompact, DoesNothingUnlessRunningInTheCompactView) {
  struct Case {
    const char* name;
    std::int64_t n;
    void (*setup)(Rig&);
  } cases[] = {
      {"zero", 0, [](Rig& r) { r.app.Start(); }},
      {"negative", -20, [](Rig& r) { r.app.Start(); }},
      {"idle", 30, [](Rig&) {}},
      {"paused", 30,
       [](Rig& r) {
         r.app.Start();
         r.app.Pause();
       }},
      {"picker", 30,
       [](Rig& r) {
         r.app.Start();
         r.app.PickWindow();
       }},
      {"settings", 30,
       [](Rig& r) {
         r.app.Start();
         r.app.SetSettingsOpen(true);
       }},
  };
  for (const auto& c : cases) {
    Rig r;
    r.model.setAutoFocus(false);
    c.setup(r);
    r.shell.clearRecords();
    r.app.GrowCompact(c.n);
    EXPECT_TRUE(r.shell.askedNow().empty()) << c.name;
    EXPECT_EQ(r.app.fitExtra, 0) << c.name;
  }
}

TEST(SetSettingsOpen, GuaranteesTheSettingsMinimumAndGivesTheSizeBack) {
  struct Case {
    int w, h;
    std::pair<int, int> open;
  } cases[] = {{300, 330, {300, 600}}, {500, 650, {500, 650}}, {260, 500, {300, 600}}};
  for (const auto& c : cases) {
    Rig r;
    r.model.saveCardSize(c.w, c.h);
    r.app.SetSettingsOpen(true);
    EXPECT_EQ(r.shell.sz(), c.open);
    r.app.SetSettingsOpen(false);
    EXPECT_EQ(r.shell.sz(), std::make_pair(c.w, c.h));
  }
  Rig r;
  r.app.PickWindow();
  r.shell.clearRecords();
  r.app.SetSettingsOpen(true);
  EXPECT_TRUE(r.shell.askedNow().empty());
  EXPECT_FALSE(r.app.settingsActive);
}

TEST(SetSettingsOpen, StartWhileOpenWaitsForItToClose) {
  Rig r;
  r.model.setAutoFocus(false);
  r.app.SetSettingsOpen(true);
  r.ops.clearRecords();
  r.app.Start();
  EXPECT_EQ(r.shell.sz(), std::make_pair(300, 600));
  EXPECT_TRUE(r.ops.movesNow().empty());
  r.app.SetSettingsOpen(false);
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 172));
  EXPECT_TRUE(r.app.docked);
  EXPECT_EQ(r.shell.pos(), std::make_pair(1920 - 270 - 16, 1040 - 172 - 16));
}

TEST(SetCardSize, ClampsAndStaysOutOfTheDockAndThePicker) {
  Rig r;
  r.app.SetCardSize(100, 1000);
  EXPECT_EQ(r.shell.askedNow(), (Sizes{{260, 700}}));
  r.app.SetCardSize(INT64_MAX, INT64_MIN);
  EXPECT_EQ(r.shell.askedNow().back(), std::make_pair(700, 150));
  // Nothing is saved here; the next poll does that.
  EXPECT_TRUE(r.model.needsAutoFit());

  Rig docked;
  docked.model.setAutoFocus(false);
  docked.app.Start();
  docked.shell.clearRecords();
  docked.app.SetCardSize(400, 400);
  EXPECT_TRUE(docked.shell.askedNow().empty());

  Rig picker;
  picker.app.PickWindow();
  picker.shell.clearRecords();
  picker.app.SetCardSize(400, 400);
  EXPECT_TRUE(picker.shell.askedNow().empty());
}

TEST(Docking, RunningCardDocksAndGoesBackWhenIdle) {
  Rig r;
  const rect card{0, 0, 405, 309};
  r.ops.fixedRect = &card;
  r.model.setAutoFocus(false);
  r.shell.moveTo(640, 200);
  r.app.Start();
  EXPECT_TRUE(r.app.docked);
  EXPECT_EQ(r.ops.movesNow(), (Moves{{1499, 715}}));
  EXPECT_EQ(r.app.preDockX, 640);
  EXPECT_EQ(r.app.preDockY, 200);

  // Paused is still docked; a new size stays in the corner.
  r.app.Pause();
  EXPECT_TRUE(r.app.docked);
  r.app.Stop();
  EXPECT_FALSE(r.app.docked);
  EXPECT_EQ(r.ops.movesNow().back(), std::make_pair(640, 200));
}

// Back from the taskbar while running: docked again by the size it has then,
// once; a card that is not docked is left where it is.
TEST(Docking, ARunningCardBackFromTheTaskbarDocksAgain) {
  Rig r;
  const rect card{0, 0, 405, 309};
  r.ops.fixedRect = &card;
  r.model.setAutoFocus(false);
  r.app.Start();
  ASSERT_TRUE(r.app.docked);
  const std::size_t before = r.ops.movesNow().size();
  r.shell.setMinimised(true);
  r.app.pollPosition();
  EXPECT_EQ(r.ops.movesNow().size(), before);
  r.shell.setMinimised(false);
  r.app.pollPosition();
  ASSERT_EQ(r.ops.movesNow().size(), before + 1);
  EXPECT_EQ(r.ops.movesNow().back(), std::make_pair(1499, 715));
  r.app.pollPosition();
  EXPECT_EQ(r.ops.movesNow().size(), before + 1);

  r.app.Stop();
  const std::size_t idle = r.ops.movesNow().size();
  r.shell.setMinimised(true);
  r.app.pollPosition();
  r.shell.setMinimised(false);
  r.app.pollPosition();
  EXPECT_EQ(r.ops.movesNow().size(), idle);
}

TEST(Docking, OffscreenPositionIsNotRestoredButTheCardUndocks) {
  Rig r;
  r.model.setAutoFocus(false);
  r.shell.moveTo(2500, 200);  // on a monitor since removed
  r.app.Start();
  const auto moves = r.ops.movesNow().size();
  r.app.Stop();
  EXPECT_FALSE(r.app.docked);
  EXPECT_EQ(r.ops.movesNow().size(), moves);
}

TEST(Docking, NoWindowOrNoMonitorLeavesTheCardWhereItIs) {
  Rig r;
  r.model.setAutoFocus(false);
  r.ops.mainHwnd = 0;
  r.app.Start();
  EXPECT_FALSE(r.app.docked);
  EXPECT_TRUE(r.ops.movesNow().empty());

  Rig q;
  q.model.setAutoFocus(false);
  q.ops.haveWork = false;
  q.app.Start();
  EXPECT_TRUE(q.app.docked);
  EXPECT_TRUE(q.ops.movesNow().empty());
}

TEST(Picker, OpenedWhileDockedComesBackDocked) {
  Rig r;
  r.model.setAutoFocus(false);
  r.ops.setTargets({0x20});
  r.shell.moveTo(640, 200);
  r.app.Start();
  const auto dockedAt = r.shell.pos();
  r.app.PickWindow();
  EXPECT_EQ(r.app.cardX, dockedAt.first);
  EXPECT_EQ(r.app.cardY, dockedAt.second);
  EXPECT_EQ(r.shell.sz(), std::make_pair(420, 460));
  // A second entry keeps the first position.
  r.shell.moveTo(10, 10);
  r.app.PickWindow();
  EXPECT_EQ(r.app.cardX, dockedAt.first);

  r.app.SelectWindows({"32"});
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 172));
  EXPECT_TRUE(r.app.docked);
  EXPECT_FALSE(r.app.pickerActive);
  EXPECT_EQ(r.shell.pos(), dockedAt);
  // Still the position from before the run.
  EXPECT_EQ(r.app.preDockX, 640);
}

TEST(Polling, AMoveOrResizeBeforeTheFirstBeatIsSaved) {
  // The first readings are taken at start-up: a user who moves or resizes
  // the card at once must not have that taken as the starting point.
  Rig r;
  r.shell.moveTo(333, 222);
  r.shell.setSizeNow(410, 500);
  r.app.tick();
  const auto xy = r.model.loadXY();
  EXPECT_TRUE(xy.haveXY);
  EXPECT_EQ(xy.x, 333);
  std::int64_t w = 0, h = 0;
  r.model.cardSize(w, h);
  EXPECT_EQ(w, 410);
  EXPECT_EQ(h, 500);
}

TEST(Polling, FirstReadingOnlyRecordsThenChangesAreSaved) {
  Rig r;
  r.app.pollPosition();
  r.app.pollSize();
  EXPECT_FALSE(r.model.loadXY().haveXY);
  EXPECT_TRUE(r.model.needsAutoFit());

  r.app.pollPosition();
  r.app.pollSize();
  EXPECT_FALSE(r.model.loadXY().haveXY);

  r.shell.moveTo(333, 222);
  r.shell.setSizeNow(410, 500);
  r.app.pollPosition();
  r.app.pollSize();
  const auto xy = r.model.loadXY();
  EXPECT_TRUE(xy.haveXY);
  EXPECT_EQ(xy.x, 333);
  EXPECT_EQ(xy.y, 222);
  std::int64_t w = 0, h = 0;
  r.model.cardSize(w, h);
  EXPECT_EQ(w, 410);
  EXPECT_EQ(h, 500);
}

TEST(Polling, SkipsWhatTheProgramItselfDid) {
  Rig r;
  r.app.pollPosition();
  r.app.pollSize();
  // The program's own size is not the user's.
  r.app.SetSettingsOpen(true);
  r.app.pollSize();
  r.app.SetSettingsOpen(false);
  r.app.pollSize();
  EXPECT_TRUE(r.model.needsAutoFit());

  // Minimised, off screen or docked: nothing recorded.
  r.shell.setMinimised(true);
  r.shell.moveTo(-32000, -32000);
  r.app.pollPosition();
  r.shell.setMinimised(false);
  r.app.pollPosition();
  EXPECT_FALSE(r.model.loadXY().haveXY);

  r.model.setAutoFocus(false);
  r.app.Start();
  r.shell.moveTo(5, 5);
  r.app.pollPosition();
  r.app.pollSize();
  EXPECT_FALSE(r.model.loadXY().haveXY);
  EXPECT_TRUE(r.model.needsAutoFit());

  // A size set through the page is saved by the next poll once idle.
  r.app.Stop();
  r.app.SetCardSize(420, 500);
  r.app.pollSize();
  EXPECT_FALSE(r.model.needsAutoFit());
}

// Each guard of the polls on its own: in that state the card's size and
// place are the program's (or the window manager's), never the user's choice.
TEST(Polling, EachGuardKeepsItsStateOutOfThePreferences) {
  struct Case {
    const char* name;
    void (*enter)(Rig&);
    bool positionGuarded;
  } cases[] = {
      // The picker's 420 x 460, centred, is no card size or place to keep.
      {"picker", [](Rig& r) { r.app.PickWindow(); }, true},
      // The page may resize the card while the settings view is open.
      {"settings",
       [](Rig& r) {
         r.app.SetSettingsOpen(true);
         r.shell.setSizeNow(350, 520);
         r.shell.moveTo(410, 220);
       },
       false},
      // Minimised in place (no move off screen to hide behind).
      {"minimised",
       [](Rig& r) {
         r.shell.setMinimised(true);
         r.shell.setSizeNow(360, 400);
         r.shell.moveTo(410, 220);
       },
       true},
      // Paused: not running, but still docked.
      {"docked while paused",
       [](Rig& r) {
         r.app.Start();
         r.app.Pause();
         r.shell.setSizeNow(360, 400);
         r.shell.moveTo(410, 220);
       },
       true},
  };
  for (const auto& c : cases) {
    Rig r;
    r.model.setAutoFocus(false);
    r.app.pollPosition();  // first readings only record
    r.app.pollSize();
    c.enter(r);
    r.app.pollPosition();
    r.app.pollSize();
    EXPECT_TRUE(r.model.needsAutoFit()) << c.name << ": a size was saved";
    std::int64_t w = 0, h = 0;
    r.model.cardSize(w, h);
    EXPECT_EQ(w, 300) << c.name;
    EXPECT_EQ(h, 330) << c.name;
    EXPECT_EQ(r.model.loadXY().haveXY, !c.positionGuarded) << c.name;
  }
}

TEST(Picker, WithoutAnOpenPickerTheCardStaysWhereItIs) {
  // Neither a position never recorded (0, 0) nor a stale one from an earlier
  // picker is a place to go back to.
  for (bool earlierPicker : {false, true}) {
    Rig r;
    if (earlierPicker) {
      r.app.PickWindow();
      r.app.CancelPick();
    }
    r.shell.moveTo(500, 300);
    r.ops.clearRecords();
    r.app.SelectWindows({"42"});
    EXPECT_EQ(r.shell.pos(), std::make_pair(500, 300)) << earlierPicker;
    r.app.CancelPick();
    EXPECT_EQ(r.shell.pos(), std::make_pair(500, 300)) << earlierPicker;
    EXPECT_TRUE(r.ops.movesNow().empty()) << earlierPicker;
  }
}

TEST(Picker, LeavingItDocksARunningCardForItsNewSize) {
  Rig r;
  r.model.setAutoFocus(false);
  r.ops.setTargets({0x20});
  r.app.Start();
  EXPECT_EQ(r.shell.pos(), std::make_pair(1920 - 270 - 16, 1040 - 172 - 16));
  r.app.PickWindow();
  // The kept count changes while picking: the running card grows by a row.
  r.ops.setTargets({0x20, 0x30, 0x40});
  r.app.SelectWindows({"32", "48", "64"});
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 206));
  EXPECT_EQ(r.shell.pos(), std::make_pair(1920 - 270 - 16, 1040 - 206 - 16));
}

TEST(Picker, RunStateChangesKeepThePickerSize) {
  Rig r;
  r.model.setAutoFocus(false);
  r.app.Start();
  r.app.PickWindow();
  const auto centred = r.shell.pos();
  r.app.SetSound("rain");  // running: would re-apply the running size
  r.app.Pause();
  r.app.Start();
  EXPECT_EQ(r.shell.sz(), std::make_pair(420, 460));
  EXPECT_EQ(r.shell.pos(), centred);
}

TEST(Picker, OpeningAndLeavingFromTwoThreadsKeepFlagAndSizeTogether) {
  // Whatever the interleaving, the picker is open exactly when the card has
  // the picker's size.
  for (int round = 0; round < 200; ++round) {
    Rig r;
    std::thread opener([&] { r.app.PickWindow(); });
    std::thread leaver([&] {
      if (round % 2) {
        r.app.CancelPick();
      } else {
        r.app.SelectWindows({"42"});
      }
    });
    opener.join();
    leaver.join();
    const bool pickerSize = r.shell.sz() == std::make_pair(420, 460);
    ASSERT_EQ(r.app.picking.load(), pickerSize) << "round " << round;
  }
}

TEST(SetSound, WhileRunningTheCardTakesTheSizeForItsSound) {
  Rig r;
  r.model.setAutoFocus(false);
  r.app.Start();
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 172));
  r.app.SetSound("rain");
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 206));
  EXPECT_EQ(r.shell.pos(), std::make_pair(1920 - 270 - 16, 1040 - 206 - 16));  // still in the corner
  r.app.SetSound("none");
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 172));
  // Paused the card has its saved size, whatever the sound.
  r.app.Pause();
  r.shell.clearRecords();
  r.app.SetSound("ocean");
  EXPECT_TRUE(r.shell.askedNow().empty());
}

TEST(RemoveWindowBorder, RestoresTheSavedPlaceAndColoursTheBorder) {
  Rig r(false);
  r.model.saveXY(700, 300);
  r.app.timing.borderRepeats = 10;
  r.app.timing.borderRepeat = 0ms;
  r.app.removeWindowBorder();
  EXPECT_EQ(r.ops.movesNow(), (Moves{{700, 300}}));
  EXPECT_EQ(r.ops.borders.load(), 10);

  Rig off(false);
  off.model.saveXY(5000, 300);
  off.app.removeWindowBorder();
  EXPECT_TRUE(off.ops.movesNow().empty());
}

TEST(RemoveWindowBorder, GivesUpWhenTheCardNeverAppears) {
  Rig r(false);
  r.ops.mainHwnd = 0;
  r.model.saveXY(700, 300);
  r.app.timing.borderRepeats = 10;
  r.app.removeWindowBorder();
  EXPECT_TRUE(r.ops.movesNow().empty());
  EXPECT_EQ(r.ops.borders.load(), 0);
  EXPECT_NE(fake::readFile(logPath()).find("removeWindowBorder: main window not found"), std::string::npos);
}

}  // namespace
}  // namespace dp
