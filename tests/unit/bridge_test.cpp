// The state record, its push to the page and the bound methods of the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_fakes.h"
#include "app/state.h"
#include "timer/prefs.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using fake::Post;
using fake::Rig;

// The cases pin the rounding: a remainder of whole milliseconds rounds up to the next second (2 ms
// gives 1, 1499 s 200 ms gives 1500, 59 s 1 ms gives 60), a remainder under a millisecond such as
// 500 µs counts as nothing, and a negative time left reads as 0.
TEST(RemainingSec, CountsAnyFractionPastAMillisecondAsAWholeSecond) {
  struct Case {
    Duration left;
    std::int64_t want;
  } cases[] = {
      {1499s + 200ms, 1500}, {1500s, 1500}, {500us, 0}, {0s, 0}, {-3s, 0}, {2ms, 1}, {59s + 1ms, 60},
  };
  // The failure message prints the raw tick count, labelled as nanoseconds, so a failing case
  // names its exact duration.
  for (const auto& c : cases) EXPECT_EQ(remainingSecFrom(c.left), c.want) << c.left.count() << " ns";
}

TEST(StateJson, KeysInOrderAndTitlesNeverNull) {
  // Only the fields set below differ from a default State, so every other key in the expected
  // string shows that field's default, such as longBreakMin 15, chimeVolume 0.3, pauseOnLock true
  // and the two hotkey key texts.
  State s;
  s.Phase = "work";
  s.Running = true;
  s.RemainingSec = 1500;
  s.WorkMin = 25;
  s.BreakMin = 5;
  s.AutoFocus = true;
  s.Sound = "rain";
  s.SoundVolume = 0.25;
  s.WindowW = 270;
  s.WindowH = 206;
  s.TodayFocusSec = 5100;
  s.TodayIntervals = 3;
  // One week entry is encoded as an object with the keys day, focusSec and intervals, in that
  // order.
  s.Week = {WeekDay{"2026-12-15", 5100, 3}};
  s.HotkeyDimTaken = true;
  s.DimStrength = 80;
  s.Desktop = "wayland";
  // These bytes form one multi-byte UTF-8 character, and the expected text shows it written
  // through as raw UTF-8, not as an escape.
  s.HotkeyDimTypes = "\xc4\x91";
  // This text contains a closing parenthesis followed by a quote, which is why the expected string
  // switches to an x-delimited raw literal for that piece.
  s.HotkeyStartPauseError = "Access is denied (error 5)";
  s.StartAtLoginBlocked = true;
  s.CloseToTray = true;
  s.LongBreakEvery = 4;
  s.SetDone = 3;
  s.GoalMin = 90;
  s.GoalStreak = 4;
  s.StartInTray = true;
  // The first seventeen keys and their bytes are those of the first
  // release; the later ones only follow them.
  EXPECT_EQ(stateJson(s),
            R"({"phase":"work","running":true,"remainingSec":1500,"workMin":25,"breakMin":5,)"
            R"("autoFocus":true,"liftOnBreak":false,"muteToasts":false,"sound":"rain","soundVolume":0.25,)"
            R"("windowW":270,"windowH":206,"picking":false,"smokeOn":false,"targetTitles":[],)"
            R"("hasTarget":false,"autoFitCard":false,"todayFocusSec":5100,"todayIntervals":3,)"
            R"("week":[{"day":"2026-12-15","focusSec":5100,"intervals":3}],"hotkeyStartPause":true,)"
            R"("hotkeyDim":true,"hotkeyStartPauseTaken":false,"hotkeyDimTaken":true,"dimStrength":80,)"
            R"("desktop":"wayland","hotkeyStartPauseTypes":"","hotkeyDimTypes":"đ",)"
            R"x("hotkeyStartPauseError":"Access is denied (error 5)","hotkeyDimError":"",)x"
            R"("startAtLogin":false,"startAtLoginBlocked":true,"longBreakEvery":4,"longBreakMin":15,"setDone":3,)"
            R"("longBreak":false,"closeToTray":true,"trayShown":false,"chimeOn":true,)"
            R"("chimeVolume":0.3,"goalMin":90,"goalStreak":4,"pauseOnLock":true,"idleMin":0,"away":"",)"
            R"("awaySec":0,"awayBack":false,"startInTray":true,"hotkeyStartPauseKeys":"Ctrl+Alt+Space",)"
            R"("hotkeyDimKeys":"Ctrl+Alt+D"})");

  // A title is plain text, whatever it holds; bytes that are not UTF-8 are
  // replaced instead of failing the encoding.
  s.TargetTitles = {"<b>\"x\"</b>", "", std::string("bad\xff")};
  // Parsing the output back checks the titles as data: the markup and quotes of the first return
  // exactly, the empty title stays an empty string rather than null, and the stray 0xff byte comes
  // back as the replacement character.
  auto j = nlohmann::json::parse(stateJson(s));
  ASSERT_TRUE(j["targetTitles"].is_array());
  EXPECT_EQ(j["targetTitles"][0], "<b>\"x\"</b>");
  EXPECT_EQ(j["targetTitles"][1], "");
  EXPECT_EQ(j["targetTitles"][2], "bad\xef\xbf\xbd");
}

TEST(StateNow, TitlesFollowTheKeptListWithEmptyForUntitled) {
  Rig r;
  auto empty = r.app.stateNow();
  EXPECT_TRUE(empty.TargetTitles.empty());
  EXPECT_FALSE(empty.HasTarget);

  // Two kept handles with only the first titled: the titles follow the kept order, and the
  // untitled one shows as an empty string.
  r.ops.setTargets({0x20, 0x10});
  r.ops.setTitle(0x20, "Editor");
  auto s = r.app.stateNow();
  EXPECT_EQ(s.TargetTitles, (std::vector<std::string>{"Editor", ""}));
  EXPECT_TRUE(s.HasTarget);
  // These expectations also pin the window size reported here, 300 by 330, with auto-fit on.
  EXPECT_EQ(s.WindowW, 300);
  EXPECT_EQ(s.WindowH, 330);
  EXPECT_TRUE(s.AutoFitCard);
}

TEST(EmitState, SendsOnlyWhenTheEncodingChanged) {
  Rig r;
  // Two ticks with nothing changed leave a single state event, because the second finds the same
  // encoding.
  r.app.tick();
  r.app.tick();
  EXPECT_EQ(r.shell.eventNames(), (std::vector<std::string>{"state"}));

  // A kept window's title alone is a change.
  r.ops.setTargets({0x20});
  // Keeping a target changes hasTarget and targetTitles, which gives the second event; the rename
  // gives the third, and the last tick, with nothing new, adds none.
  r.app.tick();
  r.ops.setTitle(0x20, "Renamed");
  r.app.tick();
  r.app.tick();
  auto ev = r.shell.eventsNow();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NE(ev[2].payload.find("\"Renamed\""), std::string::npos);
}

TEST(EmitState, SilentBeforeStartupAndAfterShutdown) {
  Rig r(false);
  // Before startup, neither a request to emit nor the flush by emitNow reaches the shell.
  r.app.emitState();
  emitNow();
  EXPECT_TRUE(r.shell.eventsNow().empty());
  r.app.startup(r.shell);
  emitNow();
  EXPECT_EQ(r.shell.eventsNow().size(), 1u);
  // The state is changed before shutdown so that any later emission would differ from the last
  // one; the count staying at one therefore shows that shutdown, not an unchanged encoding, held
  // it back.
  r.ops.setTargets({0x20});
  r.app.shutdown();
  r.app.emitState();
  EXPECT_EQ(r.shell.eventsNow().size(), 1u);
}

TEST(BoundMethods, StartWhileRunningAndPauseWhileStoppedChangeNothing) {
  Rig r;
  // Pausing with nothing running returns the same state stateNow gives and asks the shell for no
  // size.
  const auto idle = stateJson(r.app.Pause());
  EXPECT_EQ(idle, stateJson(r.app.stateNow()));
  EXPECT_EQ(r.model.snapshot().phase, "idle");
  EXPECT_TRUE(r.shell.askedNow().empty());

  // Auto-focus is off so the first Start begins no focus; records are cleared after it so only the
  // second Start's effects are counted.
  r.model.setAutoFocus(false);
  r.app.Start();
  r.clock.advance(10s);
  r.shell.clearRecords();
  r.ops.clearRecords();
  // Both snapshots around the second Start are taken at the same clock, ten seconds in, so an
  // equal time left shows the running interval was neither restarted nor retimed.
  const auto before = r.model.snapshot();
  r.app.Start();
  const auto after = r.model.snapshot();
  EXPECT_TRUE(after.running);
  EXPECT_EQ(after.left, before.left);
  EXPECT_TRUE(r.shell.askedNow().empty());
  EXPECT_TRUE(r.ops.postsNow().empty());
}

TEST(BoundMethods, StopWhileIdleStillPostsAndSizes) {
  Rig r;
  // Even with nothing running, Stop posts one hide of the overlay and asks the shell for the 300
  // by 330 size once.
  r.app.Stop();
  EXPECT_EQ(r.ops.postsNow(), (std::vector<Post>{{msgHideSmoke, 0}}));
  EXPECT_EQ(r.shell.askedNow(), (std::vector<std::pair<int, int>>{{300, 330}}));
}

TEST(BoundMethods, SelectWindowsResetsAddsReadableIdsThenShows) {
  Rig r;
  r.app.PickWindow();
  // Only plain decimal digits within the unsigned 64-bit range are read: trailing letters, an
  // empty string, one past the maximum, a sign of either kind and a leading space are each skipped
  // without a post.
  auto s = r.app.SelectWindows({"1234", "12x", "", "18446744073709551616", "-5", "+7", " 9"});
  EXPECT_EQ(r.ops.postsNow(),
            (std::vector<Post>{{msgResetTargetList, 0}, {msgAddTarget, 1234}, {msgShowSmoke, 0}}));
  EXPECT_FALSE(s.Picking);

  // The largest handle still reads; an empty list still resets and shows.
  r.ops.clearRecords();
  // The maximum itself still reads, and an empty list still posts a reset and a show with no add
  // between them.
  r.app.SelectWindows({"18446744073709551615"});
  r.app.SelectWindows({});
  EXPECT_EQ(r.ops.postsNow(),
            (std::vector<Post>{{msgResetTargetList, 0},
                               {msgAddTarget, static_cast<std::uintptr_t>(18446744073709551615ull)},
                               {msgShowSmoke, 0},
                               {msgResetTargetList, 0},
                               {msgShowSmoke, 0}}));
}

TEST(BoundMethods, PickWindowAnswersTheListWhileOpenPickerSendsIt) {
  Rig r;
  // A list entry holds id, title and icon, the order in which the open-picker payload encodes
  // them.
  r.ops.list = {{"42", "Editor", ""}};
  auto list = r.app.PickWindow();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "42");
  auto ev = r.shell.eventsNow();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "state");
  // PickWindow answers the list directly and only emits a state with picking true; it sends no
  // open-picker event.
  EXPECT_TRUE(nlohmann::json::parse(ev[0].payload)["picking"].get<bool>());

  Rig q;
  q.ops.list = {{"42", "Editor", ""}};
  q.app.beginFocus();  // nothing kept: the picker opens
  ev = q.shell.eventsNow();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].name, "open-picker");
  // The payload is the compact JSON array of the listed entries, sent before the state event.
  EXPECT_EQ(ev[0].payload, R"([{"id":"42","title":"Editor","icon":""}])");
  EXPECT_EQ(ev[1].name, "state");
}

TEST(BoundMethods, StartBeginsFocusOnlyWithAutoFocus) {
  struct Case {
    bool autoFocus;
    bool kept;
    std::vector<Post> posts;
    std::vector<std::string> events;
  } cases[] = {
      {true, true, {{msgShowSmoke, 0}}, {}},
      {true, false, {}, {"open-picker", "state"}},
      {false, true, {}, {}},
  };
  // With auto-focus and a kept window Start posts a show of the overlay; with auto-focus and none
  // kept it opens the picker and posts nothing; with auto-focus off and a window kept it does
  // neither.
  for (const auto& c : cases) {
    Rig r;
    r.model.setAutoFocus(c.autoFocus);
    if (c.kept) r.ops.setTargets({0x20});
    auto s = r.app.Start();
    EXPECT_EQ(s.Phase, "work");
    EXPECT_TRUE(s.Running);
    EXPECT_EQ(r.ops.postsNow(), c.posts) << c.autoFocus << c.kept;
    EXPECT_EQ(r.shell.eventNames(), c.events) << c.autoFocus << c.kept;
  }
}

TEST(BoundMethods, StartBeginsFocusWhenWorkStartsOrResumesNotABreak) {
  struct Case {
    const char* name;
    void (*before)(Rig&);
    const char* phase;
    bool focus;
  } cases[] = {
      {"from idle", [](Rig&) {}, "work", true},
      {"paused work",
       [](Rig& r) {
         r.app.Start();
         r.app.Pause();
       },
       "work", true},
      {"paused break",
       [](Rig& r) {
         r.app.Start();
         // A full work interval passes, and handleExpiry switches into the break before it is
         // paused.
         r.clock.advance(25min);
         r.app.handleExpiry();
         r.app.Pause();
       },
       "break", false},
  };
  for (const auto& c : cases) {
    Rig r;
    r.ops.setTargets({0x20});
    // Auto-focus and lifting on a break are off during setup so its own Start and switch post
    // nothing; auto-focus is turned on and records are cleared just before the Start under test.
    r.model.setAutoFocus(false);
    r.model.setLiftOnBreak(false);
    c.before(r);
    r.model.setAutoFocus(true);
    r.ops.clearRecords();
    const State s = r.app.Start();
    EXPECT_EQ(s.Phase, c.phase) << c.name;
    EXPECT_TRUE(s.Running) << c.name;
    const std::vector<Post> want = c.focus ? std::vector<Post>{{msgShowSmoke, 0}} : std::vector<Post>{};
    EXPECT_EQ(r.ops.postsNow(), want) << c.name;
  }
}

TEST(BoundMethods, ThePickerAfterTheSettingsViewLeavesTheRunningSizesFree) {
  Rig r;
  r.model.setAutoFocus(false);
  r.app.Start();
  r.app.SetSettingsOpen(true);
  // The settings view asks for 300 by 600; the pick and cancel after closing it must return to the
  // running size, not to that one.
  EXPECT_EQ(r.shell.sz(), std::make_pair(300, 600));
  r.app.SetSettingsOpen(false);
  r.app.PickWindow();
  r.app.CancelPick();
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 172));
  EXPECT_FALSE(r.app.settingsActive);
  // The running sizes and GrowCompact are taken again.
  r.app.GrowCompact(30);
  // The height 202 is the running 172 plus the 30 of GrowCompact; choosing a sound then brings it
  // to 206.
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 202));
  r.app.SetSound("rain");
  EXPECT_EQ(r.shell.sz(), std::make_pair(270, 206));
}

TEST(BoundMethods, SetMuteToastsAppliesAtOnceOnlyWhileDimmed) {
  Rig r;
  r.app.SetMuteToasts(false);
  EXPECT_FALSE(r.model.muteToastsNow());
  // The fake now reports the overlay as shown, so the new setting must reach the banners at once:
  // exactly one call muting them and none unmuting.
  r.ops.smoke = true;
  r.app.SetMuteToasts(true);
  auto order = r.ops.orderNow();
  EXPECT_EQ(std::count(order.begin(), order.end(), "bannersMuted(true)"), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), "bannersMuted(false)"), 0);
  EXPECT_TRUE(r.model.muteToastsNow());
}

TEST(BoundMethods, CancelPickWhenClosedLeavesTheCardAlone) {
  Rig r;
  r.app.CancelPick();
  EXPECT_TRUE(r.shell.askedNow().empty());
  r.app.PickWindow();
  r.app.CancelPick();
  // Opening the picker asks for 420 by 460, and cancelling it returns the card to 300 by 330; a
  // cancel with no picker open asks for nothing.
  EXPECT_EQ(r.shell.askedNow(), (std::vector<std::pair<int, int>>{{420, 460}, {300, 330}}));
  EXPECT_FALSE(r.app.stateNow().Picking);
}

TEST(BoundMethods, FocusTargetAndClearTargetsOnlyPost) {
  Rig r;
  r.app.FocusTarget(-1);
  r.app.FocusTarget(7);
  r.app.ClearTargets();
  // A negative index is posted as its unsigned cast, and none of the three calls asks the shell
  // for a size.
  EXPECT_EQ(r.ops.postsNow(), (std::vector<Post>{{msgFocusTarget, static_cast<std::uintptr_t>(-1)},
                                                 {msgFocusTarget, 7},
                                                 {msgClearTargets, 0}}));
}

TEST(HandleExpiry, EachSwitchDecidesWhatFollows) {
  struct Case {
    const char* name;
    bool fromBreak;
    bool liftOnBreak, autoFocus, kept;
    std::vector<Post> posts;
    std::vector<std::string> events;
    const char* phase;
  } cases[] = {
      {"work ends, lift on", false, true, false, false, {{msgHideSmoke, 0}}, {}, "break"},
      {"work ends, lift off", false, false, false, false, {}, {}, "break"},
      {"break ends, focus on, kept", true, false, true, true, {{msgShowSmoke, 0}}, {}, "work"},
      {"break ends, focus on, none kept", true, false, true, false, {}, {"open-picker", "state"}, "work"},
      {"break ends, focus off", true, false, false, true, {}, {}, "work"},
  };
  for (const auto& c : cases) {
    Rig r;
    // Auto-focus starts off so the first Start posts nothing; the case's own setting is applied
    // just before the switch under test.
    r.model.setAutoFocus(false);
    r.model.setLiftOnBreak(c.liftOnBreak);
    r.app.Start();
    r.clock.advance(25min);
    if (c.fromBreak) {
      r.app.handleExpiry();  // into the break
      // The break's end lies 300 ms before the check, yet the work still shows 25 min left, so
      // that overshoot is not charged to the next interval.
      r.clock.advance(5min + 300ms);
    }
    r.model.setAutoFocus(c.autoFocus);
    if (c.kept) r.ops.setTargets({0x20});
    r.ops.clearRecords();
    r.shell.clearRecords();
    r.app.handleExpiry();
    EXPECT_EQ(r.ops.postsNow(), c.posts) << c.name;
    EXPECT_EQ(r.shell.eventNames(), c.events) << c.name;
    const auto snap = r.model.snapshot();
    EXPECT_EQ(snap.phase, c.phase) << c.name;
    // The next interval is timed from the moment the end was noticed.
    EXPECT_EQ(snap.left, c.fromBreak ? Duration(25min) : Duration(5min)) << c.name;
  }
}

TEST(HandleExpiry, NothingBeforeTheEnd) {
  Rig r;
  r.app.Start();
  // One millisecond short of the end, handleExpiry switches nothing and posts nothing.
  r.clock.advance(25min - 1ms);
  r.ops.clearRecords();
  r.app.handleExpiry();
  EXPECT_EQ(r.model.snapshot().phase, "work");
  EXPECT_TRUE(r.ops.postsNow().empty());
}


// The dim strength as the slider sends it: each step's alpha reaches the
// overlay before anything is written, the steps apply in the order the model
// took them, and a run of steps is written a few times, not once per step.
namespace dimsteps {
// These globals are shared with the writer's threads through fileStepHook: the mutex guards the
// sequence, and the two counters are atomic because they are read and set from other threads.
std::mutex mu;
std::vector<std::string> seq;  // "alpha N" and the file steps, as they happen
std::atomic<int> renames{0};
std::atomic<int> flushDelayMs{0};
void note(std::string what) {
  std::lock_guard<std::mutex> lk(mu);
  seq.push_back(std::move(what));
}
// The hook answers true for every step; on a flush it also sleeps for flushDelayMs to act as a
// slow disk.
bool onFileStep(FileStep s) {
  if (s == FileStep::flush) {
    note("flush");
    std::this_thread::sleep_for(std::chrono::milliseconds(flushDelayMs.load()));
  }
  if (s == FileStep::rename) ++renames;
  return true;
}
// Reads the saved prefs file back and returns the dim strength stored in it.
std::int64_t fileStrength() {
  auto j = nlohmann::json::parse(fake::readFile(fake::useTempCacheDir() + "/duskpane-prefs.json"));
  return j["dimStrength"].get<std::int64_t>();
}
}  // namespace dimsteps

TEST(BoundMethods, DimStrengthReachesTheOverlayFirstAndTheLastStepWins) {
  Rig r;
  // fileStepHook is global, so it is cleared again at the end of the test.
  fileStepHook = dimsteps::onFileStep;
  r.ops.onDimAlpha = [](int a) { dimsteps::note("alpha " + std::to_string(a)); };
  r.app.SetDimStrength(50);
  {
    std::lock_guard<std::mutex> lk(dimsteps::mu);
    ASSERT_FALSE(dimsteps::seq.empty());
    // A strength of 50 is sent to the overlay as alpha 127, and this must be recorded before any
    // flush.
    EXPECT_EQ(dimsteps::seq.front(), "alpha 127") << "the overlay before the disk";
    EXPECT_NE(std::find(dimsteps::seq.begin(), dimsteps::seq.end(), "flush"), dimsteps::seq.end()) << "then saved";
  }
  EXPECT_EQ(dimsteps::fileStrength(), 50);

  // One step is held while it applies its alpha; a second step meanwhile must
  // not reach the overlay first and then be overwritten by the older value.
  std::atomic<bool> holding{false}, secondDone{false};
  r.ops.onDimAlpha = [&](int a) {
    // Only the alpha for 60 is held, for at most 500 ms or until the second call returns, so the
    // two calls overlap.
    if (a != dimAlpha(60)) return;
    holding = true;
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (!secondDone.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  };
  std::thread first([&] { r.app.SetDimStrength(60); });
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!holding.load() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  std::thread second([&] {
    r.app.SetDimStrength(80);
    secondDone = true;
  });
  first.join();
  second.join();
  const auto alphas = r.ops.alphasNow();
  const std::int64_t model = r.model.featureSettings().dimStrength;
  // Whichever call the model kept last, the overlay's last alpha and the file must both match it.
  EXPECT_EQ(alphas.back(), dimAlpha(model)) << "the overlay shows what the model holds";
  EXPECT_EQ(dimsteps::fileStrength(), model) << "and so does the file";

  // A dragged slider on a slow disk: the steps are folded into a few writes,
  // the last of which holds the model's value.
  r.ops.onDimAlpha = nullptr;
  // With each flush taking 40 ms and a new step every 5 ms, twelve steps arrive faster than they
  // can be written one by one.
  dimsteps::flushDelayMs = 40;
  dimsteps::renames = 0;
  constexpr int kSteps = 12;
  std::vector<std::thread> steps;
  for (int i = 0; i < kSteps; ++i) {
    steps.emplace_back([&, i] { r.app.SetDimStrength(41 + i); });
    std::this_thread::sleep_for(5ms);
  }
  for (auto& t : steps) t.join();
  // Fewer renames than steps shows that runs of steps were folded into shared writes.
  EXPECT_LT(dimsteps::renames.load(), kSteps);
  EXPECT_EQ(dimsteps::fileStrength(), r.model.featureSettings().dimStrength);
  EXPECT_EQ(r.ops.alphasNow().back(), dimAlpha(r.model.featureSettings().dimStrength));
  fileStepHook = nullptr;
  r.app.shutdown();
}

}  // namespace
}  // namespace dp
