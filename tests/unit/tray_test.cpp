// The notification icon's look, pixels and menu, and the App driving it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "app/tray.h"
#include "app_fakes.h"

namespace dp {
namespace {

State stateOf(const char* phase, bool running, std::int64_t sec, bool smoke = false) {
  State s;
  s.Phase = phase;
  s.Running = running;
  s.RemainingSec = sec;
  s.SmokeOn = smoke;
  return s;
}

TEST(TrayLook, PhaseAndWholeMinutesBegun) {
  struct Case {
    State s;
    TrayKind kind;
    const char* tip;
    bool running, idle, dimming;
  } cases[] = {
      {stateOf("idle", false, 1500), TrayKind::idle, "DuskPane", false, true, false},
      {stateOf("work", true, 720), TrayKind::focus, "Focus \u00b7 12 min left", true, false, false},
      {stateOf("work", true, 661, true), TrayKind::focus, "Focus \u00b7 12 min left", true, false, true},
      {stateOf("work", true, 660), TrayKind::focus, "Focus \u00b7 11 min left", true, false, false},
      {stateOf("work", true, 1), TrayKind::focus, "Focus \u00b7 1 min left", true, false, false},
      {stateOf("work", true, 0), TrayKind::focus, "Focus \u00b7 0 min left", true, false, false},
      {stateOf("break", true, 300), TrayKind::rest, "Break \u00b7 5 min left", true, false, false},
      {stateOf("work", false, 719), TrayKind::paused, "Focus paused \u00b7 12 min left", false, false, false},
      {stateOf("break", false, 30, true), TrayKind::paused, "Break paused \u00b7 1 min left", false, false, true},
  };
  for (const Case& c : cases) {
    const TrayLook l = trayLookOf(c.s);
    SCOPED_TRACE(c.tip);
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_EQ(l.tip, c.tip);
    EXPECT_EQ(l.running, c.running);
    EXPECT_EQ(l.idle, c.idle);
    EXPECT_EQ(l.dimming, c.dimming);
  }
}

// A card the window manager keeps under a kept window in fullscreen cannot
// be seen: while dimming, the icon's tooltip says how to reach it.
TEST(TrayLook, SaysHowToReachACardUnderAFullscreenWindow) {
  const std::string line = "\nThe card is under a full-screen window: choose Dimming to lift it";
  EXPECT_EQ(trayLookOf(stateOf("work", true, 720, true), true).tip, "Focus \u00b7 12 min left" + line);
  EXPECT_EQ(trayLookOf(stateOf("idle", false, 1500, true), true).tip, "DuskPane" + line);
  // Dimming over, the card is free again whatever was last heard.
  EXPECT_EQ(trayLookOf(stateOf("work", true, 720, false), true).tip, "Focus \u00b7 12 min left");
  EXPECT_EQ(trayLookOf(stateOf("work", true, 720, true), false).tip, "Focus \u00b7 12 min left");
}

TEST(TrayLook, ChangesOncePerMinuteNotEachSecond) {
  // A whole focus interval, second by second: each look differs from the
  // one before only when a new minute begins.
  int changes = 0;
  TrayLook last = trayLookOf(stateOf("work", true, 1500));
  for (std::int64_t sec = 1499; sec >= 0; --sec) {
    const TrayLook l = trayLookOf(stateOf("work", true, sec));
    if (!(l == last)) ++changes;
    last = l;
  }
  EXPECT_EQ(changes, 25);
}

TEST(TrayIconPixels, EveryStateHasItsOwnShape) {
  for (int size : {16, 20, 24, 32}) {
    SCOPED_TRACE(size);
    std::set<std::vector<bool>> shapes;
    for (TrayKind k : {TrayKind::idle, TrayKind::focus, TrayKind::rest, TrayKind::paused}) {
      const auto px = trayIconPixels(k, size);
      ASSERT_EQ(px.size(), static_cast<std::size_t>(size * size));
      std::vector<bool> mask;
      bool light = false, dark = false;
      for (std::uint32_t p : px) {
        mask.push_back((p >> 24) > 127);
        if ((p >> 24) == 255 && (p & 0xFF) > 0xC0) light = true;
        if ((p >> 24) > 0 && (p & 0xFF) < 0x60) dark = true;
      }
      // A light glyph with a dark rim: seen on either taskbar.
      EXPECT_TRUE(light);
      EXPECT_TRUE(dark);
      shapes.insert(mask);
      // The shape differs by more than a stray pixel from the others: the
      // centre is lit only on the disc.
      const std::uint32_t centre = px[static_cast<std::size_t>(size / 2) * size + size / 2];
      EXPECT_EQ((centre >> 24) == 255, k == TrayKind::focus);
    }
    EXPECT_EQ(shapes.size(), 4u);
  }
}

TEST(TrayMenu, ItemsFollowTheLookAndMapToCommands) {
  auto texts = [](const std::vector<TrayMenuItem>& m) {
    std::vector<std::string> t;
    for (const auto& i : m) t.push_back(i.text + (i.enabled ? "" : " (off)") + (i.checked ? " [x]" : ""));
    return t;
  };
  TrayLook idle;
  EXPECT_EQ(texts(trayMenu(idle)),
            (std::vector<std::string>{"Start", "Stop (off)", "Dimming", "", "Show card", "Quit"}));
  TrayLook running = trayLookOf(stateOf("work", true, 600, true));
  EXPECT_EQ(texts(trayMenu(running)),
            (std::vector<std::string>{"Pause", "Stop", "Dimming [x]", "", "Show card", "Quit"}));
  TrayLook paused = trayLookOf(stateOf("break", false, 600));
  EXPECT_EQ(trayMenu(paused)[0].text, "Start");
  EXPECT_TRUE(trayMenu(paused)[1].enabled);

  std::set<int> seen;
  for (const TrayMenuItem& i : trayMenu(idle)) {
    TrayCommand c;
    EXPECT_EQ(trayCommandOf(i.id, c), i.id != 0) << i.text;
    if (i.id) {
      EXPECT_TRUE(seen.insert(static_cast<int>(c)).second) << i.text;
    }
  }
  TrayCommand c;
  EXPECT_FALSE(trayCommandOf(99, c));
}

struct FakeTray : Tray {
  std::mutex mu;
  std::vector<TrayLook> looks;  // the first is start's
  std::function<void(TrayCommand)> onCommand;
  int stops = 0;
  bool start(const TrayLook& look, std::function<void(TrayCommand)> cb) override {
    std::lock_guard<std::mutex> lk(mu);
    looks.push_back(look);
    onCommand = std::move(cb);
    return true;
  }
  void update(const TrayLook& look) override {
    std::lock_guard<std::mutex> lk(mu);
    if (!(looks.back() == look)) looks.push_back(look);
  }
  void stop() override {
    std::lock_guard<std::mutex> lk(mu);
    ++stops;
  }
  std::atomic<bool> isShown{true};
  bool shown() const override { return isShown.load(); }
  TrayLook last() {
    std::lock_guard<std::mutex> lk(mu);
    return looks.back();
  }
};

TEST(TrayApp, TheIconFollowsTheStateAndItsMenuDrivesTheCard) {
  fake::Rig r(false);
  FakeTray tray;
  r.app.tray = &tray;
  r.app.startup(r.shell);
  ASSERT_EQ(tray.looks.size(), 1u);
  EXPECT_EQ(tray.looks[0].kind, TrayKind::idle);
  ASSERT_TRUE(tray.onCommand);

  tray.onCommand(TrayCommand::startPause);
  EXPECT_TRUE(r.model.snapshot().running);
  EXPECT_EQ(tray.last().kind, TrayKind::focus);
  EXPECT_EQ(tray.last().tip, "Focus \u00b7 25 min left");

  tray.onCommand(TrayCommand::startPause);
  EXPECT_FALSE(r.model.snapshot().running);
  EXPECT_EQ(tray.last().kind, TrayKind::paused);

  tray.onCommand(TrayCommand::stop);
  EXPECT_EQ(r.model.snapshot().phase, "idle");
  EXPECT_EQ(tray.last().kind, TrayKind::idle);

  tray.onCommand(TrayCommand::show);
  auto calls = r.shell.callsNow();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "unminimise"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show"), calls.end());
  tray.onCommand(TrayCommand::quit);
  calls = r.shell.callsNow();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "quit"), calls.end());

  r.app.shutdown();
  EXPECT_EQ(tray.stops, 1);
  // After shut-down the menu changes nothing.
  tray.onCommand(TrayCommand::startPause);
  EXPECT_FALSE(r.model.snapshot().running);
  r.app.tray = nullptr;
}

TEST(TrayApp, CloseHidesOnlyWhenAskedAndTheIconCanBringTheCardBack) {
  fake::Rig r(false);
  FakeTray tray;
  r.app.tray = &tray;
  r.app.startup(r.shell);
  auto hides = [&] {
    auto calls = r.shell.callsNow();
    return std::count(calls.begin(), calls.end(), "hide");
  };
  // Off (the default): × quits as ever, so hiding is refused.
  State s = r.app.HideCard();
  EXPECT_FALSE(s.CloseToTray);
  EXPECT_TRUE(s.TrayShown);
  EXPECT_EQ(hides(), 0);

  s = r.app.SetCloseToTray(true);
  EXPECT_TRUE(s.CloseToTray);
  r.app.HideCard();
  EXPECT_EQ(hides(), 1);
  // The icon's Show brings it back.
  tray.onCommand(TrayCommand::show);
  auto calls = r.shell.callsNow();
  EXPECT_EQ(calls.back(), "show");

  // No icon on this desktop (or not yet): nothing could bring it back.
  tray.isShown = false;
  s = r.app.HideCard();
  EXPECT_FALSE(s.TrayShown);
  EXPECT_EQ(hides(), 1);
  r.app.SetCloseToTray(false);
  r.app.shutdown();
  r.app.tray = nullptr;
}

TEST(TrayApp, AStartAtLoginGoesToTheIconOnlyWhenAskedAndTheIconIsThere) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    bool atLogin, setting, iconAtStart;
    std::chrono::milliseconds wait;
    bool showFirst;  // the icon's Show, or a second launch, before the icon came
    bool offFirst;   // the setting switched off before the icon came
    bool hidden;
  } cases[] = {
      {"at login, the icon there", true, true, true, 1h, false, false, true},
      {"at login, the icon comes within the wait", true, true, false, 1h, false, false, true},
      {"started by hand", false, true, true, 1h, false, false, false},
      {"the setting off", true, false, true, 1h, false, false, false},
      {"no icon within the wait", true, true, false, 0ms, false, false, false},
      {"shown on request before the icon came", true, true, false, 1h, true, false, false},
      {"switched off before the icon came", true, true, false, 1h, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Rig r(false);
    FakeTray tray;
    tray.isShown = c.iconAtStart;
    r.app.tray = &tray;
    r.app.atLogin = c.atLogin;
    r.app.timing.trayWait = c.wait;
    r.app.SetStartInTray(c.setting);
    r.app.startup(r.shell);
    r.app.tick();
    if (c.showFirst) tray.onCommand(TrayCommand::show);
    if (c.offFirst) r.app.SetStartInTray(false);
    tray.isShown = true;  // the panel came
    r.app.tick();
    r.app.tick();
    auto calls = r.shell.callsNow();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "hide"), c.hidden ? 1 : 0);
    if (c.hidden) {
      // The icon's Show brings it back, and it stays.
      tray.onCommand(TrayCommand::show);
      r.app.tick();
      calls = r.shell.callsNow();
      EXPECT_EQ(calls.back(), "show");
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "hide"), 1);
    }
    EXPECT_EQ(r.app.GetState().StartInTray, c.setting && !c.offFirst);
    r.app.shutdown();
    r.app.tray = nullptr;
  }
}

TEST(TrayApp, AShowThatOvertakesTheStartsHideWins) {
  // The icon's Show lands while the hide is on its way to the card's
  // thread: the card must end up shown, not hidden after the user asked.
  struct RacingShell : fake::Shell {
    App* app = nullptr;
    bool raced = false;
    void hide() override {
      if (!raced) {
        raced = true;
        app->onSecondInstance();
      }
      fake::Shell::hide();
    }
  };
  fake::Rig r(false);
  RacingShell shell;
  shell.app = &r.app;
  FakeTray tray;
  r.app.tray = &tray;
  r.app.atLogin = true;
  r.app.SetStartInTray(true);
  r.app.startup(shell);
  auto calls = shell.callsNow();
  ASSERT_NE(std::find(calls.begin(), calls.end(), "hide"), calls.end());
  EXPECT_EQ(calls.back(), "show");
  r.app.shutdown();
  r.app.tray = nullptr;
}

TEST(TrayApp, ACardHiddenToTheIconComesBackWhenTheIconGoes) {
  // The panel ended (or Explorer went) while the card waited in the icon:
  // with neither on the screen the user could not reach the program.
  for (bool atLogin : {true, false}) {
    SCOPED_TRACE(atLogin ? "hidden at login" : "hidden by the close button");
    fake::Rig r(false);
    FakeTray tray;
    r.app.tray = &tray;
    r.app.atLogin = atLogin;
    r.app.SetStartInTray(atLogin);
    r.app.SetCloseToTray(!atLogin);
    r.app.startup(r.shell);
    if (!atLogin) r.app.HideCard();
    auto count = [&](const char* what) {
      const auto calls = r.shell.callsNow();
      return std::count(calls.begin(), calls.end(), what);
    };
    ASSERT_EQ(count("hide"), 1);
    r.app.tick();
    EXPECT_EQ(count("show"), 0);  // the icon is there: the card waits

    tray.isShown = false;
    r.app.tick();
    EXPECT_EQ(r.shell.callsNow().back(), "show");
    r.app.tick();
    tray.isShown = true;  // the panel back: the card stays where it is now
    r.app.tick();
    EXPECT_EQ(count("show"), 1);
    EXPECT_EQ(count("hide"), 1);

    // Brought back by the icon's Show first: its going later changes nothing.
    if (!atLogin) {
      r.app.HideCard();
      tray.onCommand(TrayCommand::show);
      tray.isShown = false;
      r.app.tick();
      EXPECT_EQ(count("show"), 2);
    }
    r.app.SetStartInTray(false);
    r.app.SetCloseToTray(false);
    r.app.shutdown();
    r.app.tray = nullptr;
  }
}

}  // namespace
}  // namespace dp
