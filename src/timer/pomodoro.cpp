#include "timer/pomodoro.h"

#include <cmath>
#include <limits>

#include "timer/instance.h"
#include "base/log.h"
#include "timer/prefs.h"
#include "timer/daily_goal.h"

namespace dp {

namespace {

static_assert(MonoClock::is_steady, "interval ends must not follow changes of the system clock");
static_assert(std::is_same_v<Instant::duration, Duration>);

constexpr std::int64_t kNsPerMinute = 60'000'000'000;
constexpr std::int64_t kWorkMinMin = 1, kWorkMinMax = 180;
constexpr std::int64_t kBreakMinMin = 1, kBreakMinMax = 60;
constexpr std::int64_t kCardWMin = 260, kCardWMax = 700;
constexpr std::int64_t kCardHMin = 150, kCardHMax = 700;

// A hand-edited file may hold lengths far past what the setters allow; such
// a length saturates instead of wrapping into the past.
Duration minutes(std::int64_t m) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / kNsPerMinute;
  if (m > limit) return Duration::max();
  if (m < -limit) return Duration::min();
  return Duration(m * kNsPerMinute);
}

Instant after(Instant t, Duration d) {
  std::int64_t r;
  if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &r))
    return d.count() > 0 ? Instant::max() : Instant::min();
  return Instant(Duration(r));
}

Duration until(Instant end, Instant now) {
  std::int64_t r;
  if (__builtin_sub_overflow(end.time_since_epoch().count(), now.time_since_epoch().count(), &r))
    return end > now ? Duration::max() : Duration(0);
  return r < 0 ? Duration(0) : Duration(r);
}

std::int64_t clampInt(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Ends the running stretch at reading `t` (the caller holds mu and is about
// to stop or replace it): what ran of a work interval, up to its end, joins
// the tally, and an interval whose end has come counts as completed.
void closeStretchLocked(pomodoro& m, Instant t) {
  if (!m.running || m.phase != "work") return;
  const Instant end = t < m.endsAt ? t : m.endsAt;
  if (m.runFrom < end) {
    m.workRan += end - m.runFrom;
    m.workRanUntil = end;
  }
  if (!(t < m.endsAt)) ++m.workCompleted;
}

// Starts a running stretch of `d` at reading `t`.
void runLocked(pomodoro& m, Instant t, Duration d) {
  m.running = true;
  m.endsAt = after(t, d);
  m.runFrom = t;
  m.remaining = Duration(0);
}

}  // namespace

pomodoro::pomodoro() = default;

pomodoro::pomodoro(LoadPrefs) { load(); }

Duration pomodoro::leftLocked() {
  if (running) return until(endsAt, now());
  if (remaining > Duration(0)) return remaining;
  return phase == "break" ? breakLengthLocked() : minutes(workMin);
}

Snapshot pomodoro::snapshot() {
  std::lock_guard<std::mutex> lk(mu);
  Snapshot s;
  s.left = leftLocked();
  s.phase = phase;
  s.running = running;
  s.workMin = workMin;
  s.breakMin = breakMin;
  return s;
}

bool pomodoro::expired() {
  std::lock_guard<std::mutex> lk(mu);
  return running && !(now() < endsAt);
}

Expiry pomodoro::advanceIfExpired() {
  std::lock_guard<std::mutex> lk(mu);
  Expiry e;
  const Instant t = now();
  if (!running || t < endsAt) return e;
  if (phase == "work") {
    closeStretchLocked(*this, t);
    phase = "break";
    e.longBreak = workEndedLocked();
    runLocked(*this, t, breakLengthLocked());
    e.next = Expiry::Next::Break;
    e.follow = liftOnBreak;
  } else if (phase == "break") {
    breakEndedLocked();
    phase = "work";
    e.next = Expiry::Next::Work;
    if (sessionIsLocked && pauseOnLock) {
      // Nobody is there to work: it waits, whole, as a lock would have left it.
      running = false;
      remaining = Duration(0);
      awayWhy = AwayNotice::Why::Locked;
      return e;
    }
    runLocked(*this, t, minutes(workMin));
    e.follow = autoFocus;
  }
  return e;
}

std::string pomodoro::toggleRun() {
  std::lock_guard<std::mutex> lk(mu);
  Instant t = now();
  awayWhy = AwayNotice::Why::None;
  if (running) {
    closeStretchLocked(*this, t);
    remaining = until(endsAt, t);
    running = false;
    return "pause";
  }
  if (phase == "idle") {
    phase = "work";
    runLocked(*this, t, minutes(workMin));
    return "start-work";
  }
  Duration d = remaining > Duration(0) ? remaining : phase == "break" ? breakLengthLocked() : minutes(workMin);
  runLocked(*this, t, d);
  return phase == "work" ? "resume-work" : "resume-break";
}

bool pomodoro::startWork() {
  std::lock_guard<std::mutex> lk(mu);
  const Instant t = now();
  awayWhy = AwayNotice::Why::None;
  closeStretchLocked(*this, t);
  if (phase == "break") breakEndedLocked();
  phase = "work";
  runLocked(*this, t, minutes(workMin));
  return autoFocus;
}

bool pomodoro::startBreak() {
  std::lock_guard<std::mutex> lk(mu);
  const Instant t = now();
  awayWhy = AwayNotice::Why::None;
  closeStretchLocked(*this, t);
  if (phase == "work") {
    workEndedLocked();
  } else {
    longBreak = false;
  }
  phase = "break";
  runLocked(*this, t, breakLengthLocked());
  return liftOnBreak;
}

void pomodoro::reset() {
  std::lock_guard<std::mutex> lk(mu);
  closeStretchLocked(*this, now());
  running = false;
  phase = "idle";
  remaining = Duration(0);
  // Stop ends the set: the next start begins a new one.
  setDone = 0;
  longBreak = false;
  awayWhy = AwayNotice::Why::None;
}

bool pomodoro::suspend() {
  std::lock_guard<std::mutex> lk(mu);
  if (!running) return false;
  const Instant t = now();
  closeStretchLocked(*this, t);
  remaining = until(endsAt, t);
  running = false;
  return true;
}

WorkTally pomodoro::workTally() {
  std::lock_guard<std::mutex> lk(mu);
  WorkTally w;
  w.at = now();
  w.ran = workRan;
  w.completed = workCompleted;
  w.ranUntil = workRanUntil;
  if (running && phase == "work") {
    const Instant end = w.at < endsAt ? w.at : endsAt;
    if (runFrom < end) {
      w.ran += end - runFrom;
      w.ranUntil = end;
    }
  }
  return w;
}

void pomodoro::setWork(std::int64_t n) {
  {
    std::lock_guard<std::mutex> lk(mu);
    workMin = clampInt(n, kWorkMinMin, kWorkMinMax);
    // A paused work interval restarts with the new length.
    if (!running && phase != "break") remaining = Duration(0);
  }
  save();
}

void pomodoro::setBreak(std::int64_t n) {
  {
    std::lock_guard<std::mutex> lk(mu);
    breakMin = clampInt(n, kBreakMinMin, kBreakMinMax);
    if (!running && phase == "break" && !longBreak) remaining = Duration(0);
  }
  save();
}

void pomodoro::setAutoFocus(bool b) {
  {
    std::lock_guard<std::mutex> lk(mu);
    autoFocus = b;
  }
  save();
}

void pomodoro::setLiftOnBreak(bool b) {
  {
    std::lock_guard<std::mutex> lk(mu);
    liftOnBreak = b;
  }
  save();
}

void pomodoro::setMuteToasts(bool b) {
  {
    std::lock_guard<std::mutex> lk(mu);
    muteToasts = b;
  }
  save();
}

void pomodoro::setSound(const std::string& name) {
  bool valid = validSounds.count(name) != 0;  // the set never changes: no lock
  {
    std::lock_guard<std::mutex> lk(mu);
    sound = valid ? name : "none";
  }
  save();
}

void pomodoro::setSoundVolume(double v) {
  {
    std::lock_guard<std::mutex> lk(mu);
    // NaN has no place on the 0..1 scale and could never be written to the
    // file again (every later save would fail): it leaves the volume alone.
    if (!std::isnan(v)) soundVolume = v < 0 ? 0 : v > 1 ? 1 : v;
  }
  save();
}

Switches pomodoro::settings() {
  std::lock_guard<std::mutex> lk(mu);
  return Switches{autoFocus, liftOnBreak, muteToasts};
}

SoundSettings pomodoro::soundSettings() {
  std::lock_guard<std::mutex> lk(mu);
  return SoundSettings{sound, soundVolume};
}

bool pomodoro::muteToastsNow() {
  std::lock_guard<std::mutex> lk(mu);
  return muteToasts;
}

ToastHold pomodoro::toastHold() {
  std::lock_guard<std::mutex> lk(mu);
  return ToastHold{toastHeld, toastOrig};
}

void pomodoro::setToastHold(bool held, std::int64_t value) {
  {
    std::lock_guard<std::mutex> lk(mu);
    toastHeld = held;
    toastOrig = value;
  }
  save();
}

void pomodoro::saveXY(std::int64_t nx, std::int64_t ny) {
  {
    std::lock_guard<std::mutex> lk(mu);
    x = nx;
    y = ny;
    haveXY = true;
  }
  save();
}

SavedXY pomodoro::loadXY() {
  std::lock_guard<std::mutex> lk(mu);
  return SavedXY{x, y, haveXY};
}

void pomodoro::cardSize(std::int64_t& w, std::int64_t& h) {
  std::lock_guard<std::mutex> lk(mu);
  w = cardW;
  h = cardH;
}

void pomodoro::saveCardSize(std::int64_t w, std::int64_t h) {
  {
    std::lock_guard<std::mutex> lk(mu);
    cardW = clampInt(w, kCardWMin, kCardWMax);
    cardH = clampInt(h, kCardHMin, kCardHMax);
    haveCardSize = true;
  }
  save();
}

bool pomodoro::needsAutoFit() {
  std::lock_guard<std::mutex> lk(mu);
  return !haveCardSize;
}

namespace {

// The fields the file keeps; the caller holds the model's lock (or, in load,
// is the only thread).
prefs storedFields(const pomodoro& m) {
  prefs p;
  p.workMin = m.workMin;
  p.breakMin = m.breakMin;
  p.autoFocus = m.autoFocus;
  p.liftOnBreak = m.liftOnBreak;
  p.muteToasts = m.muteToasts;
  p.sound = m.sound;
  p.soundVolume = m.soundVolume;
  p.x = m.x;
  p.y = m.y;
  p.haveXY = m.haveXY;
  p.cardW = m.cardW;
  p.cardH = m.cardH;
  p.toastHeld = m.toastHeld;
  p.toastOrig = m.toastOrig;
  p.hotkeyStartPause = m.hotkeyStartPause;
  p.hotkeyDim = m.hotkeyDim;
  p.dimStrength = m.dimStrength;
  p.longBreakEvery = m.longBreakEvery;
  p.longBreakMin = m.longBreakMin;
  p.setDone = m.setDone;
  p.setDay = m.setDay;
  p.closeToTray = m.closeToTray;
  p.startInTray = m.startInTray;
  p.chimeOn = m.chimeOn;
  p.chimeVolume = m.chimeVolume;
  p.goalMin = m.goalMin;
  p.pauseOnLock = m.pauseOnLock;
  p.idleMin = m.idleMin;
  p.hotkeyStartPauseKeys = keyComboText(m.hotkeyStartPauseKeys);
  p.hotkeyDimKeys = keyComboText(m.hotkeyDimKeys);
  return p;
}

}  // namespace

// Nothing changed since the file was read or written: the file stays as it
// is, a member this version could not read (and kept at its default) included.
void pomodoro::flush() { write(true); }

void pomodoro::load() {
  // Runs in a static initialiser before main: whatever the file holds, the
  // defaults stay rather than the process ending here.
  try {
    std::string bytes;
    if (!readPrefsFile(prefsPath(), bytes)) return;
    prefs p;
    if (!decodePrefs(bytes, p)) return;
    if (p.workMin > 0) workMin = p.workMin;
    if (p.breakMin > 0) breakMin = p.breakMin;
    autoFocus = p.autoFocus;
    liftOnBreak = p.liftOnBreak;
    muteToasts = p.muteToasts;
    if (validSounds.count(p.sound)) sound = p.sound;
    if (p.soundVolume > 0 && p.soundVolume <= 1) soundVolume = p.soundVolume;
    x = p.x;
    y = p.y;
    haveXY = p.haveXY;
    if (p.cardW >= kCardWMin && p.cardW <= kCardWMax) {
      cardW = p.cardW;
      haveCardSize = true;
    }
    if (p.cardH >= kCardHMin && p.cardH <= kCardHMax) {
      cardH = p.cardH;
      haveCardSize = true;
    }
    toastHeld = p.toastHeld;
    toastOrig = p.toastOrig;
    hotkeyStartPause = p.hotkeyStartPause;
    hotkeyDim = p.hotkeyDim;
    if (p.dimStrength >= kDimStrengthMin && p.dimStrength <= kDimStrengthMax) dimStrength = p.dimStrength;
    if (p.longBreakEvery == 0 || (p.longBreakEvery >= kLongBreakEveryMin && p.longBreakEvery <= kLongBreakEveryMax))
      longBreakEvery = p.longBreakEvery;
    if (p.longBreakMin >= kLongBreakMinMin && p.longBreakMin <= kLongBreakMinMax) longBreakMin = p.longBreakMin;
    // The set is taken whole or not at all.
    if (p.setDone >= 0 && p.setDone <= kLongBreakEveryMax && p.setDay >= 0) {
      setDone = p.setDone;
      setDay = p.setDay;
    }
    closeToTray = p.closeToTray;
    startInTray = p.startInTray;
    chimeOn = p.chimeOn;
    if (p.chimeVolume >= 0 && p.chimeVolume <= 1) chimeVolume = p.chimeVolume;
    if (goalMinutesFrom(p.goalMin) == p.goalMin) goalMin = p.goalMin;
    pauseOnLock = p.pauseOnLock;
    if (p.idleMin == 0 || (p.idleMin >= kIdleMinMin && p.idleMin <= kIdleMinMax)) idleMin = p.idleMin;
    // A text that is no combination keeps the default; two shortcuts on one
    // combination (a hand edit) cannot both be had, so the second gives way.
    if (auto c = parseKeyCombo(p.hotkeyStartPauseKeys)) hotkeyStartPauseKeys = *c;
    if (auto c = parseKeyCombo(p.hotkeyDimKeys)) hotkeyDimKeys = *c;
    if (hotkeyDimKeys == hotkeyStartPauseKeys) hotkeyDimKeys = *parseKeyCombo(kDefaultDimKeys);
    if (hotkeyDimKeys == hotkeyStartPauseKeys) hotkeyStartPauseKeys = *parseKeyCombo(kDefaultStartPauseKeys);
    std::string taken;
    if (encodePrefs(storedFields(*this), taken)) storedBytes = std::move(taken);
  } catch (...) {
  }
}

void pomodoro::save() { write(false); }

void pomodoro::write(bool onlyIfChanged) {
  // Copying under saveMu makes saves finish in the order they copied, so the
  // file never ends up older than the last save.
  std::string why;
  try {
    std::lock_guard<std::mutex> s(saveMu);
    prefs p;
    {
      std::lock_guard<std::mutex> lk(mu);
      p = storedFields(*this);
    }
    std::string bytes;
    if (!encodePrefs(p, bytes)) return;
    if (onlyIfChanged && bytes == storedBytes) return;
    if (writeFileAtomic(prefsPath(), bytes, &why)) {
      storedBytes = std::move(bytes);
      return;
    }
  } catch (...) {
    return;
  }
  // The old file stands; the next save tries again with the values then.
  // Logged outside saveMu, so the log lock never nests inside it.
  logf("saving preferences failed: %s", why.c_str());
}

}  // namespace dp
