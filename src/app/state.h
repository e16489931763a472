#pragma once
// The record the page renders: every bound method answers it and the "state"
// event carries it. Built fresh each time, never stored.
#include <cstdint>
#include <string>
#include <vector>

#include "app/session.h"
#include "timer/pomodoro.h"

namespace dp {

struct WeekDay {
  std::string Day;  // "2026-12-15"
  std::int64_t FocusSec = 0;
  std::int64_t Intervals = 0;
};

struct State {
  std::string Phase = "idle";
  bool Running = false;
  std::int64_t RemainingSec = 0;
  std::int64_t WorkMin = 0;
  std::int64_t BreakMin = 0;
  bool AutoFocus = false;
  bool LiftOnBreak = false;
  bool MuteToasts = false;
  std::string Sound = "none";
  double SoundVolume = 0;
  std::int64_t WindowW = 0;
  std::int64_t WindowH = 0;
  bool Picking = false;
  bool SmokeOn = false;
  std::vector<std::string> TargetTitles;
  bool HasTarget = false;
  bool AutoFitCard = false;
  // Added after the first release; always after the keys above.
  std::int64_t TodayFocusSec = 0;    // work time that ran today, whole seconds
  std::int64_t TodayIntervals = 0;   // work intervals completed today
  std::vector<WeekDay> Week;         // the last 7 days, oldest first
  bool HotkeyStartPause = true;
  bool HotkeyDim = true;
  bool HotkeyStartPauseTaken = false;  // another program holds Ctrl+Alt+Space
  bool HotkeyDimTaken = false;         // ... Ctrl+Alt+D
  std::int64_t DimStrength = 67;       // per cent
  // The desktop the card runs on: "windows", "x11" or "wayland" (where only
  // X11 programs can be kept and the shortcuts act only while an X11 window
  // has the focus; the page says so).
  std::string Desktop = desktopSession();
  // Why a wanted shortcut is not in use besides another program holding it:
  // the character it types with the keyboard layout in use (left to the
  // layout), or what the system said when it refused it.
  std::string HotkeyStartPauseTypes;
  std::string HotkeyDimTypes;
  std::string HotkeyStartPauseError;
  std::string HotkeyDimError;
  // The session starts the program (the Run value, the autostart entry).
  bool StartAtLogin = false;
  // Windows: the user turned it off in Task Manager; shown off, with a note.
  bool StartAtLoginBlocked = false;
  // Long breaks: every N-th break (0: off), its length, the work intervals
  // of today's set that ended, and whether the break at hand is the long one.
  std::int64_t LongBreakEvery = 0;
  std::int64_t LongBreakMin = 15;
  std::int64_t SetDone = 0;
  bool LongBreak = false;
  bool CloseToTray = false;  // the card's × hides it to the notification icon
  bool TrayShown = false;    // the notification icon is there to bring it back
  // The chime at each interval's end, and its volume (0 to 1).
  bool ChimeOn = true;
  double ChimeVolume = 0.3;
  // The daily focus goal in minutes (0: off), and the days in a row up to
  // today that met it (today counts once met).
  std::int64_t GoalMin = 0;
  std::int64_t GoalStreak = 0;
  // Away from the desk: a lock pauses work (setting), as do this many
  // minutes without input (0: off); why the interval at hand waits ("",
  // "locked" or "idle") and, for idle, how long the user was away and
  // whether they are back.
  bool PauseOnLock = true;
  std::int64_t IdleMin = 0;
  std::string Away;
  std::int64_t AwaySec = 0;
  bool AwayBack = false;
  // A start at login begins with the card hidden to the notification icon.
  bool StartInTray = false;
  // The shortcuts' combinations in their written form ("Ctrl+Alt+Space").
  std::string HotkeyStartPauseKeys = "Ctrl+Alt+Space";
  std::string HotkeyDimKeys = "Ctrl+Alt+D";
};

// Whole seconds shown for a remaining duration: anything past the first
// millisecond of a second counts as that whole second; never negative.
std::int64_t remainingSecFrom(Duration left);

// The keys in their fixed order. The same State always gives the same
// bytes (emitState compares them); text that is not UTF-8 is replaced, never
// an error.
std::string stateJson(const State& s);

}  // namespace dp
