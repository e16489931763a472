#pragma once
// The one object the page talks to, and the spine of the process: start-up,
// the half-second tick, shut-down, the bound methods and the card's geometry.
//
// Threads: the shell's start-up thread, its main thread (shutdown), one fresh
// worker per bound-method call, the tick task, the border task and the
// controller thread (through emitNow). The geometry fields are guarded by
// geoMu: every geometry operation holds it from start to end, so a size
// change, a dock and a poll never interleave. geoMu comes before dockMu and
// before the model's locks; nothing that holds a model lock or the targets
// lock ever takes it.
//
// Run-state decisions (Start, Pause, Stop and the tick's expiry) are taken
// one at a time under runMu_, together with the show or hide they post, so
// the controller sees the posts in the order of the decisions and the last
// decision wins. Lock order: runMu_, then geoMu, dockMu and the model's
// locks. The picker that a decision may open is opened after runMu_ is let
// go (listing windows can take a while).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/card_rules.h"
#include "app/login_start.h"
#include "app/native_ops.h"
#include "app/state.h"
#include "app/export_history.h"
#include "app/tray.h"
#include "base/clocks.h"
#include "picker/windowlist.h"
#include "shell/shell.h"
#include "timer/history.h"
#include "timer/pomodoro.h"

namespace dp {

class App {
 public:
  // Periods of the background tasks; tests shorten them.
  struct Timing {
    std::chrono::milliseconds tick{500};
    std::chrono::milliseconds borderFind{50};
    int borderFindTries = 20;
    std::chrono::milliseconds borderRepeat{300};
    int borderRepeats = 10;
    // How long a start at login waits for the notification icon before the
    // card stays on the screen after all.
    std::chrono::milliseconds trayWait{10000};
  };

  // `host` answers size and position queries of bound calls that arrive
  // before start-up has handed over the context; it may be null.
  App(pomodoro& model, NativeOps& ops, WindowShell* host = nullptr);
  ~App();  // ends and joins the background tasks
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- lifecycle ------------------------------------------------------------
  void startup(WindowShell& shell);
  void shutdown();
  void onSecondInstance();
  void tickLoop();
  void tick();
  void handleExpiry();
  void beginFocus();
  // The machine goes to sleep, or woke up: time asleep is never focus. A
  // running interval pauses where it stands (the card shows it paused after
  // the wake) and the history is saved. Called from the desktop's power
  // notice; the tick calls onResume itself when sleptNs shows a sleep that
  // nobody announced.
  void onSuspend();
  void onResume();
  void noticeSleep();  // the tick's look at sleptNs
  // Away from the desk (away.cpp): the session's lock notice, on the
  // notice's own thread; and the tick's look at the desktop's idle count.
  void onSessionLock(bool locked);
  void noticeIdle();
  // The desktop's idle count runs this many times faster (the pipe host's
  // test minute speeds the timer's clock; the idle time keeps pace).
  std::int64_t idleScale = 1;
  // How long the machine has slept, all told (base/clocks.h). Tests set it.
  std::function<std::int64_t()> sleptNs = [] { return dp::sleptNs(); };

  // --- state record and events -----------------------------------------------
  State stateNow();
  void emitState();
  void openPicker();

  // --- bound methods (the page calls these by name) ---------------------------
  State GetState();
  State Start();
  State Pause();
  State Stop();
  State SetWorkMinutes(std::int64_t minutes);
  State SetBreakMinutes(std::int64_t minutes);
  State SetAutoFocus(bool on);
  State SetLiftOnBreak(bool on);
  State SetSound(const std::string& name);
  State SetSoundVolume(double volume);
  State SetMuteToasts(bool on);
  std::vector<WindowInfo> PickWindow();
  State SelectWindows(const std::vector<std::string>& ids);
  State CancelPick();
  State FocusTarget(std::int64_t position);
  State ClearTargets();
  State SetSettingsOpen(bool open);
  State GrowCompact(std::int64_t pixels);
  State SetCardSize(std::int64_t w, std::int64_t h);
  void Quit();
  State SetDimStrength(std::int64_t percent);
  State SetHotkeyStartPause(bool on);
  State SetHotkeyDim(bool on);
  // A new combination as text; one that is no combination a shortcut may
  // have, or the other shortcut's, changes nothing.
  State SetHotkeyStartPauseKeys(const std::string& keys);
  State SetHotkeyDimKeys(const std::string& keys);
  // While the settings wait for a new combination, the shortcuts are let go,
  // so the keys reach the page (a combination of ours would act instead).
  // Closing the settings ends the wait too.
  State SetShortcutCapture(bool on);
  State SetStartAtLogin(bool on);
  State SetLongBreakEvery(std::int64_t n);
  State SetLongBreakMinutes(std::int64_t minutes);
  State SetChimeOn(bool on);
  State SetChimeVolume(double v);
  void fillLongBreakState(State& s);  // and the chime's keys
  // The system's save dialog, then the history as CSV where the user chose.
  ExportOutcome ExportHistory();
  State SetPauseOnLock(bool on);
  State SetIdleMinutes(std::int64_t minutes);
  void fillAwayState(State& s);
  // The daily focus goal (daily_goal.cpp).
  State SetDailyGoal(std::int64_t minutes);
  void fillGoalState(State& s);

  // --- focus history, shortcuts, dim strength (features.cpp) --------------------
  // Looks at the timer for the history; saves the file when asked or when a
  // work interval ended.
  void noteFocus(bool saveNow);
  void fillFeatureState(State& s);
  void applyFeatureSettings();
  void onHotkey(int id);
  void toggleDim();

  // --- card geometry ------------------------------------------------------------
  Size baseSize();
  void applyRunningSize();
  void resizeForPicker();
  void resizeForCard();  // also closes the picker
  bool leavePicker();    // resizeForCard when the picker is open
  void pollPosition();
  void pollSize();
  void removeWindowBorder();
  void reapplyBorder();
  bool onscreen(std::int64_t x, std::int64_t y);
  bool workAreaOf(hwnd_t hwnd, rect& out);
  void dockBottomRight(hwnd_t hwnd, std::int32_t margin);
  // A margin in the card's own pixels, as device pixels of its rectangle.
  std::int32_t scaledMargin(std::int32_t margin, const rect& physical);
  void moveWindowTo(hwnd_t hwnd, std::int64_t x, std::int64_t y);
  void disableDwmBorder(hwnd_t hwnd);

  // Calls the dimming code makes back into the program.
  DimmingHooks hooks();

  // One bound-method call in flight. The App outlives every call that got
  // in: shutdown gives running calls a short grace before it hides and
  // saves, and the destructor waits for the last one. Calls that arrive once
  // shut-down has begun are refused (the scope is false).
  class CallScope {
   public:
    explicit CallScope(App& app);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return in_; }

   private:
    App& app_;
    bool in_;
  };
  // How long shutdown waits for running calls before it goes on.
  std::chrono::milliseconds callGrace{2000};

  // A seam for tests: called at named points between the steps of a
  // run-state decision ("start:decided", "stop:enter", "expiry:decided"),
  // so a test can hold one thread there while another runs. Set it before
  // any thread uses the App.
  std::function<void(const char* step)> atStep;

  Timing timing;

  std::atomic<WindowShell*> ctx{nullptr};
  std::atomic<bool> shuttingDown{false};
  // The picker view is open; changed only together with the card's size, under geoMu.
  std::atomic<bool> picking{false};

  std::mutex emitMu;
  std::string lastEmit;  // guarded by emitMu

  // Geometry fields, guarded by geoMu (docked is atomic; preDock* by dockMu).
  std::mutex geoMu;
  std::int64_t lastPosX = 0, lastPosY = 0;
  bool posInit = false;
  std::int64_t lastSizeW = 0, lastSizeH = 0;
  bool sizeInit = false;
  bool pickerActive = false;
  bool settingsActive = false;
  std::int64_t cardX = 0, cardY = 0;
  std::atomic<bool> docked{false};
  bool cardWasMinimised = false;  // at the last position poll
  std::vector<rect> lastMonitors;  // at the last position poll; empty before the first
  std::mutex dockMu;
  std::int64_t preDockX = 0, preDockY = 0;
  std::int64_t fitExtra = 0;

  FocusHistory history;

  // Starting with the session: the system's own record, asked at each
  // State. Set by main before the shell runs; null (tests, hosts without a
  // session) shows it off and leaves it alone.
  LoginStart* loginStart = nullptr;

  // The notification icon (tray_app.cpp): shown from start-up to shut-down,
  // its look following every state sent to the page. Set by main before the
  // shell runs; null where the desktop has none.
  Tray* tray = nullptr;
  void startTray();
  void onTrayCommand(TrayCommand c);
  State SetCloseToTray(bool on);
  // The card's ×, with "close hides" on: off the screen, the icon's Show
  // brings it back. Without the icon nothing could, so the card stays.
  State HideCard();
  // This start is the session's (the entry's at-login argument; main sets
  // it before the shell runs). With "start in the notification area" on,
  // the card, shown as ever, goes to the icon as soon as the icon is shown,
  // if that is within timing.trayWait; otherwise it stays. A Show (the
  // icon's, or a second launch) before then keeps it on the screen.
  bool atLogin = false;
  State SetStartInTray(bool on);

 private:
  WindowShell* shell() const;
  // Caller holds geoMu.
  Size baseSizeLocked();
  void resizeForCardLocked();
  void setSizeAndDockLocked(std::int64_t w, std::int64_t h);
  void syncDockLocked();
  // The monitors changed since the last poll: a docked card docks again, a
  // free one left off every monitor comes back into the nearest work area.
  void followMonitorsLocked();
  // At start: the saved place, where the desktop's rules accept it.
  void placeAtStart(hwnd_t hwnd);
  void setShellSize(std::int64_t w, std::int64_t h);
  // Sleeps unless the app is being torn down; false when it is.
  bool sleepFor(std::chrono::milliseconds d);
  void step(const char* name) {
    if (atStep) atStep(name);
  }
  // Caller holds runMu_. Posts the show when a window is kept; false when
  // the picker should open instead.
  bool showIfKeptLocked();
  // Waits until no call is in flight, at most `bound` (forever when negative).
  bool waitForCalls(std::chrono::milliseconds bound);

  pomodoro& model_;
  NativeOps& ops_;
  WindowShell* host_;
  std::mutex runMu_;  // one run-state decision (and its posts) at a time
  // sleptNs at the last beat; INT64_MIN before the first.
  std::atomic<std::int64_t> lastSleptNs_{INT64_MIN};
  // Pauses for a sleep; `what` names the notice in the log.
  void pauseForSleep(const char* what, bool saveAlways);
  std::mutex dimMu_;  // the dim strength's value in the model with its alpha on the overlay

  std::mutex callsMu_;
  std::condition_variable callsCv_;
  int callsInFlight_ = 0;  // guarded by callsMu_

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stop_ = false;  // guarded by stopMu_
  std::atomic<bool> started_{false};
  std::atomic<bool> quitAsked_{false};  // Quit was called, perhaps before startup
  std::atomic<bool> shortcutCapture_{false};  // SetShortcutCapture: the shortcuts are let go
  std::thread tickThread_;
  std::thread borderThread_;

  // The start at login's wait for the icon (tray_app.cpp). The flag, the
  // deadline and the count of Shows asked for under trayWaitMu_ (never held
  // while calling into the shell): a hide that finds a Show asked for while
  // it was on its way shows the card again.
  void beginTrayWait();
  void endTrayWaitIfDue();
  // At each tick: the wait above, and a card hidden to the icon comes back
  // when the icon goes (the panel ended), so there is always one of them.
  void followTrayIcon();
  std::mutex trayWaitMu_;
  bool trayWait_ = false;
  std::chrono::steady_clock::time_point trayWaitUntil_{};
  std::uint64_t showAsks_ = 0;
  bool hiddenToTray_ = false;  // guarded by trayWaitMu_
};

// Set by startup; the controller thread pushes the state through it.
extern std::atomic<App*> theApp;
// When theApp is set, its emitState; otherwise nothing.
void emitNow();

}  // namespace dp
