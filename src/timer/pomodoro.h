#pragma once
// The timer model: phase, run state, the user's settings, the card's
// remembered place and size, and the banner hold. One lock guards it all;
// settings are written to the preferences file as soon as they change.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/clocks.h"
#include "base/key_combo.h"

namespace dp {

using Duration = std::chrono::nanoseconds;
// Monotonic: a change of the system clock never moves a running interval.
using MonoClock = std::chrono::steady_clock;
using Instant = MonoClock::time_point;

struct Snapshot {
  std::string phase;  // "idle", "work" or "break"
  bool running = false;
  Duration left{0};
  std::int64_t workMin = 25, breakMin = 5;
};

struct Switches {
  bool autoFocus = true, liftOnBreak = true, muteToasts = true;
};

struct SoundSettings {
  std::string sound = "none";
  double soundVolume = 0.5;
};

struct SavedXY {
  std::int64_t x = 0, y = 0;
  bool haveXY = false;
};

// Global shortcuts and the overlay's strength.
struct FeatureSettings {
  bool hotkeyStartPause = true;  // Ctrl+Alt+Space
  bool hotkeyDim = true;         // Ctrl+Alt+D
  std::int64_t dimStrength = 67;  // per cent, 40 to 90
  KeyCombo startPauseKeys = *parseKeyCombo(kDefaultStartPauseKeys);
  KeyCombo dimKeys = *parseKeyCombo(kDefaultDimKeys);
};
constexpr std::int64_t kDimStrengthMin = 40;
constexpr std::int64_t kDimStrengthMax = 90;
// The overlay's alpha for a strength: 67 % is the 170 of 255 it always had.
constexpr int dimAlpha(std::int64_t percent) { return static_cast<int>(percent * 255 / 100); }

// Long breaks: every N-th break of a set is the long one. A set is the run
// of work intervals since the last long break, Stop or local midnight; it is
// kept in the preferences so that a restart the same day carries on with it.
constexpr std::int64_t kLongBreakEveryMin = 2, kLongBreakEveryMax = 8;  // 0 is off
constexpr std::int64_t kLongBreakMinMin = 10, kLongBreakMinMax = 30;
struct LongBreakSet {
  std::int64_t every = 0;     // 0: off
  std::int64_t minutes = 15;  // length of the long break
  std::int64_t done = 0;      // work intervals of today's set that reached their end
  bool longBreak = false;     // the break at hand (running or paused) is the long one
};
// The chime at each interval's end: on, and its volume on the ambient
// sound's 0 to 1 scale.
struct ChimeSettings {
  bool on = true;
  double volume = 0.3;
};

// Away from the desk: a lock of the session, or no input for a while, pauses
// a running work interval. Idle is off (0) or 3 to 30 minutes.
constexpr std::int64_t kIdleMinMin = 3, kIdleMinMax = 30;
struct AwaySettings {
  bool pauseOnLock = true;
  std::int64_t idleMin = 0;  // 0: off
};
// Why the interval at hand waits paused, for the card to say: nothing, a
// lock of the session, or the user away from the keyboard and mouse (with
// how long: from the last input to the first one after it, or to now while
// it has not come).
struct AwayNotice {
  enum class Why { None, Locked, Idle } why = Why::None;
  Duration away{0};
  bool back = false;  // idle: input came again
};

// The local day (days since 1970-01-01) of the local wall clock now.
std::int64_t localToday();

// What one expiry check did: nothing (not running, or time left), or the
// interval that followed, with the switch that decides its side effect.
struct Expiry {
  enum class Next { None, Break, Work } next = Next::None;
  bool follow = false;  // Break: liftOnBreak; Work: autoFocus
  bool longBreak = false;  // Break: it is the set's long one
};

// The work time the model measured at its own transitions (start, resume,
// pause, stop, the end, a sleep), each with the one reading that made the
// change, so nothing falls between the change and a look at it.
struct WorkTally {
  Duration ran{0};             // work time that ran since the model was made
  std::int64_t completed = 0;  // work intervals that ran to their end
  Instant ranUntil{};          // the reading at which `ran` last grew
  Instant at{};                // the reading this tally was taken with
};

struct ToastHold {
  bool held = false;
  std::int64_t orig = 0;
};

// The banner-mute decision keeps its hold through this interface.
class toastStore {
 public:
  virtual ~toastStore() = default;
  virtual ToastHold toastHold() = 0;
  virtual void setToastHold(bool held, std::int64_t value) = 0;
};

class pomodoro : public toastStore {
 public:
  // Defaults only; newPomodoro() also loads the preferences file.
  pomodoro();
  struct LoadPrefs {};
  // Defaults, then the preferences file.
  explicit pomodoro(LoadPrefs);
  // Tests move time without sleeping. Time asleep never passes on it.
  std::function<Instant()> now = [] { return awakeNow(); };

  Snapshot snapshot();
  Duration leftLocked();  // caller holds mu
  bool expired();
  // The tick's one step: when the running interval has ended, switch to the
  // next phase, all under one hold of the lock, so a reset or a pause taken
  // on another thread lands wholly before or wholly after it.
  Expiry advanceIfExpired();
  std::string toggleRun();  // "pause", "start-work", "resume-work", "resume-break"
  bool startWork();         // answers autoFocus
  bool startBreak();        // answers liftOnBreak
  void reset();
  // The machine is going to sleep (or woke from a sleep nobody announced):
  // a running interval pauses where it stands, as a pause would. True when
  // it was running.
  bool suspend();
  // Under the lock, with one reading: the work that ran up to now, a running
  // stretch included up to the interval's end.
  WorkTally workTally();
  void setWork(std::int64_t minutes);
  void setBreak(std::int64_t minutes);
  void setAutoFocus(bool b);
  void setLiftOnBreak(bool b);
  void setMuteToasts(bool b);
  void setSound(const std::string& name);
  void setSoundVolume(double v);
  Switches settings();
  SoundSettings soundSettings();
  bool muteToastsNow();
  ToastHold toastHold() override;
  void setToastHold(bool held, std::int64_t value) override;
  void saveXY(std::int64_t x, std::int64_t y);
  SavedXY loadXY();
  void cardSize(std::int64_t& w, std::int64_t& h);
  void saveCardSize(std::int64_t w, std::int64_t h);
  bool needsAutoFit();
  void setHotkeyStartPause(bool on);
  void setHotkeyDim(bool on);
  // A new combination for a shortcut; false (nothing changes) when it is the
  // other shortcut's, or no combination a shortcut may have.
  bool setHotkeyStartPauseKeys(const KeyCombo& c);
  bool setHotkeyDimKeys(const KeyCombo& c);
  void setCloseToTray(bool on);
  bool closeToTrayOn();
  void setStartInTray(bool on);
  bool startInTrayOn();
  void setChimeOn(bool on);
  void setChimeVolume(double v);  // clamped to 0..1; NaN leaves it alone
  ChimeSettings chimeSettings();
  void setPauseOnLock(bool on);
  void setIdleMinutes(std::int64_t n);  // below 3 is off; above 30 is 30
  AwaySettings awaySettings();
  // The session was locked or unlocked. A lock during running work pauses
  // it (when the setting is on; true then); an unlock never resumes.
  bool sessionLocked(bool locked);
  // No input for `idle` (the desktop's count): once that reaches the
  // setting, running work pauses where the input stopped, so the idle span
  // is neither progress nor focus. True when it paused.
  bool idleFor(Duration idle);
  // Input came again `idle` ago while an idle pause waits: the away span
  // ends there. True the first time.
  bool backFromIdle(Duration idle);
  bool awayPending();  // an idle pause waits for the user's return
  AwayNotice awayNotice();
  void setDimStrength(std::int64_t percent);  // clamped to 40..90
  // The same without the save; answers the value now held. The caller saves
  // (saveCoalesced), once the overlay shows the value.
  std::int64_t storeDimStrength(std::int64_t percent);
  FeatureSettings featureSettings();
  void setLongBreakEvery(std::int64_t n);      // below 2 is off; above 8 is 8
  void setLongBreakMinutes(std::int64_t n);    // clamped to 10..30
  LongBreakSet longBreakSet();
  void setGoalMinutes(std::int64_t n);  // 0 or less is off; otherwise held to 30..480
  std::int64_t goalMinutes();           // 0: off
  void flush();  // a save, skipped when nothing stored changed since the file was read or written
  void load();  // from prefsPath(); process start only, takes no lock, never throws
  void save();  // saveMu, then mu while copying
  // A save for changes that come in quick runs (a slider being dragged):
  // while one caller writes, the callers that arrive leave their change to
  // it and return at once; it writes again once for all of them.
  void saveCoalesced();

  std::mutex mu;
  std::int64_t workMin = 25;
  std::int64_t breakMin = 5;
  std::string phase = "idle";
  bool running = false;
  Instant endsAt{};
  Duration remaining{0};
  // The work tally's own fields (see WorkTally); runFrom is the reading the
  // running stretch began with, meaningful only while running.
  Duration workRan{0};
  std::int64_t workCompleted = 0;
  Instant workRanUntil{};
  Instant runFrom{};
  bool autoFocus = true;
  bool liftOnBreak = true;
  bool muteToasts = true;
  std::string sound = "none";
  double soundVolume = 0.5;
  std::int64_t x = 0, y = 0;
  bool haveXY = false;
  std::int64_t cardW = 300, cardH = 330;
  bool haveCardSize = false;
  bool toastHeld = false;
  std::int64_t toastOrig = 0;
  bool hotkeyStartPause = true;
  bool hotkeyDim = true;
  std::int64_t dimStrength = 67;
  std::int64_t goalMin = 0;  // the daily focus goal, minutes; 0 is off
  std::int64_t longBreakEvery = 0;
  std::int64_t longBreakMin = 15;
  // The set: its completed work intervals and the local day of the last one
  // (stored, so a restart the same day goes on with it), and whether the
  // break at hand is its long one (run state, never stored).
  std::int64_t setDone = 0;
  std::int64_t setDay = 0;
  bool longBreak = false;
  bool closeToTray = false;
  bool startInTray = false;
  bool chimeOn = true;
  double chimeVolume = 0.3;
  bool pauseOnLock = true;
  std::int64_t idleMin = 0;
  KeyCombo hotkeyStartPauseKeys = *parseKeyCombo(kDefaultStartPauseKeys);
  KeyCombo hotkeyDimKeys = *parseKeyCombo(kDefaultDimKeys);
  // Run state of the away pauses, never stored: the session is locked now;
  // why the interval at hand waits; the reading the user left at and, once
  // input came again, the reading they came back at.
  bool sessionIsLocked = false;
  AwayNotice::Why awayWhy = AwayNotice::Why::None;
  Instant awayFrom{};
  Instant awayBack{};
  bool awayReturned = false;
  // The local day now; tests set it.
  std::function<std::int64_t()> today = [] { return localToday(); };
  std::mutex saveMu;
  // Guarded by saveMu: the bytes of the stored fields as the file holds them
  // (as last read or written by this process); empty when not known.
  std::string storedBytes;
  std::mutex coalesceMu;  // the two flags below; never held with another lock
  bool coalescedSaving = false, coalescedAgain = false;

 private:
  void write(bool onlyIfChanged);
  // The set's side of an interval's end (caller holds mu): a work interval
  // that reached its end joins today's set and answers whether the long
  // break follows; the end of a long break starts the next set.
  bool workEndedLocked();
  void breakEndedLocked();
  Duration breakLengthLocked() const;
};

// Creates the record with its defaults and loads the preferences file. The
// record cannot move (it owns its locks); the result initialises in place:
// `pomodoro p = newPomodoro();`.
inline pomodoro newPomodoro() { return pomodoro(pomodoro::LoadPrefs{}); }

}  // namespace dp
