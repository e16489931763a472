// A random walk over the App: page calls (good and bad, several threads at
// once), the desktop's own changes, time passing over phase ends, all against
// a controller made of plain data. After each step, once everything has
// settled, the invariants below must hold. Under ThreadSanitizer this is the
// long race check of the App; natively it checks the state rules.
//
//   DP_WALK_STEPS=N   steps to walk (default 300)
//   DP_WALK_SEED=S    first seed (default a fixed one, so a run replays)
//   DP_WALK_SEEDS=K   walks, seeds S, S+1, ... (default 1)
#include <gtest/gtest.h>

#include <condition_variable>
#include <cmath>
#include <deque>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "app_fakes.h"
#include "app/dispatch.h"
#include "timer/prefs.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

// The controller thread as data: it drains the posts in order and keeps the
// overlay, the kept list and the banner mute the way the dimming code does.
class WalkOps : public fake::Ops {
 public:
  explicit WalkOps(fake::Shell& shell) : fake::Ops(shell) {}
  ~WalkOps() override { stopController(); }

  void startController() {
    thread_ = std::thread([this] { controllerLoop(); });
  }
  void stopController() {
    {
      std::lock_guard<std::mutex> lk(qMu_);
      quit_ = true;
    }
    qCv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void post(unsigned msg, std::uintptr_t wParam) override {
    {
      std::lock_guard<std::mutex> lk(qMu_);
      queue_.push_back({msg, wParam});
      ++posted_;
    }
    qCv_.notify_all();
  }
  // Waits until everything posted so far has been handled.
  void drain() {
    std::unique_lock<std::mutex> lk(qMu_);
    qCv_.wait(lk, [this] { return handled_ == posted_; });
  }
  // The tracking timer's turn: closed windows leave; with none left the overlay lifts.
  void track() {
    post(kTrack, 0);
    drain();
  }

  void hideSmoke() override { hide(); }
  void setBannersMuted(bool muted) override {
    std::lock_guard<std::mutex> lk(bannerMu_);
    muted_ = muted && smoke.load() && model_ && model_->muteToastsNow();
  }
  void setMuteToasts(pomodoro& model, bool muted) override {
    model.setMuteToasts(muted);
    if (!smoke.load()) return;
    std::lock_guard<std::mutex> lk(bannerMu_);
    muted_ = smoke.load() && model.muteToastsNow();
  }
  bool bannersMuted() {
    std::lock_guard<std::mutex> lk(bannerMu_);
    return muted_;
  }

  // The desktop: windows of other programs that exist now.
  void open(hwnd_t h, const std::string& title) {
    std::lock_guard<std::mutex> lk(mu);
    live_.insert(h);
    titles[h] = title;
    list.push_back({std::to_string(h), title, ""});
  }
  void close(hwnd_t h) {
    std::lock_guard<std::mutex> lk(mu);
    live_.erase(h);
    titles.erase(h);
    std::erase_if(list, [&](const WindowInfo& w) { return w.id == std::to_string(h); });
  }
  std::vector<hwnd_t> liveNow() {
    std::lock_guard<std::mutex> lk(mu);
    return {live_.begin(), live_.end()};
  }
  bool isLive(hwnd_t h) {
    std::lock_guard<std::mutex> lk(mu);
    return live_.count(h) != 0;
  }

  pomodoro* model_ = nullptr;

 private:
  static constexpr unsigned kTrack = 0xFFFF;

  bool pruneDead() {
    std::lock_guard<std::mutex> lk(mu);
    std::erase_if(targets, [&](hwnd_t h) { return live_.count(h) == 0; });
    return !targets.empty();
  }
  void show() {
    if (!pruneDead()) {
      // Nothing left to keep: nothing may stay dimmed either.
      if (smoke.load()) hide();
      emitNow();
      return;
    }
    smoke = true;
    {
      std::lock_guard<std::mutex> lk(bannerMu_);
      muted_ = smoke.load() && model_ && model_->muteToastsNow();
    }
    emitNow();
  }
  void hide() {
    smoke = false;
    {
      std::lock_guard<std::mutex> lk(bannerMu_);
      muted_ = false;
    }
    emitNow();
  }
  void handle(const fake::Post& p) {
    switch (p.msg) {
      case msgShowSmoke: show(); break;
      case msgHideSmoke: hide(); break;
      case msgClearTargets:
        hide();
        setTargets({});
        break;
      case msgResetTargetList: setTargets({}); break;
      case msgAddTarget: {
        std::lock_guard<std::mutex> lk(mu);
        targets.push_back(static_cast<hwnd_t>(p.wParam));
        break;
      }
      case msgFocusTarget: break;
      case kTrack:
        if (smoke.load() && !pruneDead()) hide();
        break;
      default: ADD_FAILURE() << "unknown controller message " << p.msg;
    }
  }
  void controllerLoop() {
    std::unique_lock<std::mutex> lk(qMu_);
    for (;;) {
      qCv_.wait(lk, [this] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) return;
      fake::Post p = queue_.front();
      queue_.pop_front();
      lk.unlock();
      handle(p);
      lk.lock();
      ++handled_;
      qCv_.notify_all();
    }
  }

  std::mutex qMu_;
  std::condition_variable qCv_;
  std::deque<fake::Post> queue_;
  std::uint64_t posted_ = 0, handled_ = 0;
  bool quit_ = false;
  std::thread thread_;
  std::mutex bannerMu_;
  bool muted_ = false;
  std::set<hwnd_t> live_;
};

const std::vector<std::string> kStateKeys = {
    "phase",       "running", "remainingSec", "workMin",      "breakMin",  "autoFocus",
    "liftOnBreak", "muteToasts", "sound",     "soundVolume",  "windowW",   "windowH",
    "picking",     "smokeOn", "targetTitles", "hasTarget",    "autoFitCard",
    // Added later, always after the first seventeen.
    "todayFocusSec", "todayIntervals", "week", "hotkeyStartPause", "hotkeyDim", "hotkeyStartPauseTaken",
    "hotkeyDimTaken", "dimStrength", "desktop", "hotkeyStartPauseTypes", "hotkeyDimTypes", "hotkeyStartPauseError",
    "hotkeyDimError", "startAtLogin", "startAtLoginBlocked", "longBreakEvery", "longBreakMin", "setDone",
    "longBreak", "closeToTray", "trayShown", "chimeOn", "chimeVolume", "goalMin", "goalStreak",
    "pauseOnLock", "idleMin", "away", "awaySec", "awayBack", "startInTray", "hotkeyStartPauseKeys", "hotkeyDimKeys"};
const std::set<std::string> kSounds = {"none", "brown", "rain", "ocean", "stream"};

struct Call {
  std::string method, args;
  bool valid;  // arguments of the right count and types
};

// The session's record of starting at login, as the system would keep it;
// the user may turn it off in Task Manager between any two steps.
struct WalkLogin : LoginStart {
  std::atomic<bool> on{false}, blocked{false};
  LoginStartStatus status() override { return {on.load() && !blocked.load(), blocked.load()}; }
  bool set(bool v) override {
    on = v;
    return true;
  }
  void followExecutable() override {}
};

// A desktop whose notification area never shows the icon.
struct WalkTray : Tray {
  bool start(const TrayLook&, std::function<void(TrayCommand)>) override { return false; }
  void update(const TrayLook&) override {}
  void stop() override {}
  bool shown() const override { return false; }
};

class Walk {
 public:
  explicit Walk(std::uint64_t seed) : rng_(seed), ops_(shell_), app_(model_, ops_, &shell_) {
    fake::useTempCacheDir();
    std::filesystem::remove(prefsPath());
    std::filesystem::remove(historyPath());
    clock_.attach(model_);
    // The wall clock follows the timer's, from 09:00 of a fixed day.
    const Instant mono0 = clock_.now();
    app_.history.localNow = [this, mono0] {
      return daysFromCivil(2026, 12, 15) * kMsPerDay + 9 * 3600000 +
             std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - mono0).count();
    };
    app_.sleptNs = [this] { return slept_.load(); };
    app_.loginStart = &login_;
    // Half the walks are the session's start on a desktop whose icon never
    // comes: the card must stay whatever the setting says.
    app_.atLogin = seed % 2 == 1;
    if (app_.atLogin) {
      app_.tray = &tray_;
      model_.setStartInTray(true);
    }
    model_.today = [this] { return dayOf(app_.history.localNow()); };
    ops_.model_ = &model_;
    app_.timing.tick = std::chrono::hours(1);  // the walk ticks by hand
    app_.timing.borderFind = 0ms;
    app_.timing.borderRepeats = 0;
    for (int i = 0; i < 3; ++i) openWindow();
    ops_.startController();
    app_.startup(shell_);
  }
  ~Walk() {
    app_.shutdown();
    ops_.stopController();
  }

  // One step; false with `why` filled when an invariant broke.
  bool step(int n, std::string& why) {
    const int kind = pick(100);
    std::string what;
    if (kind < 45) {
      Call c = randomCall();
      what = c.method + c.args;
      soloCall(c, why);
    } else if (kind < 65) {
      what = burst(why);
    } else if (kind < 75) {
      what = pickerRound();
    } else if (kind < 85) {
      what = passTime();
    } else if (kind < 86) {
      what = sleep();
    } else if (kind < 89) {
      what = pick(2) == 0 ? locked(why) : idleSpell(why);
    } else if (kind < 92) {
      what = "open window";
      openWindow();
    } else if (kind < 94) {
      // The user turns the entry off, or back on, in Task Manager.
      login_.blocked = !login_.blocked.load();
      what = login_.blocked ? "startup entry disabled elsewhere" : "startup entry enabled elsewhere";
    } else {
      what = "close window";
      closeWindow();
    }
    trace_.push_back(std::to_string(n) + ": " + what);
    if (!why.empty()) return false;
    settle();
    why = checkInvariants();
    ++checks_;
    return why.empty();
  }

  std::string trace(std::size_t last) const {
    std::ostringstream out;
    for (std::size_t i = trace_.size() > last ? trace_.size() - last : 0; i < trace_.size(); ++i)
      out << "  " << trace_[i] << "\n";
    return out.str();
  }
  int checks() const { return checks_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <typename T>
  const T& oneOf(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
  }

  std::string someId() {
    auto live = ops_.liveNow();
    switch (pick(5)) {
      case 0: return "12x";
      case 1: return "";
      case 2: return "18446744073709551616";
      case 3: return std::to_string(closedIds_.empty() ? 0x77 : oneOf(closedIds_));
      default: return live.empty() ? "5" : std::to_string(oneOf(live));
    }
  }
  std::string idsArg() {
    json ids = json::array();
    for (int i = pick(4); i > 0; --i) ids.push_back(someId());
    return json::array({ids}).dump();
  }

  Call randomCall() {
    static const std::vector<Call> fixed = {
        {"GetState", "[]", true},          {"Start", "[]", true},
        {"Start", "[]", true},             {"Pause", "[]", true},
        {"Stop", "[]", true},              {"SetWorkMinutes", "[0]", true},
        {"SetWorkMinutes", "[1]", true},   {"SetWorkMinutes", "[181]", true},
        {"SetWorkMinutes", "[-9223372036854775808]", true},
        {"SetBreakMinutes", "[1]", true},  {"SetBreakMinutes", "[61]", true},
        {"SetBreakMinutes", "[3]", true},  {"SetAutoFocus", "[true]", true},
        {"SetAutoFocus", "[false]", true}, {"SetLiftOnBreak", "[true]", true},
        {"SetLiftOnBreak", "[false]", true},
        {"SetSound", R"(["rain"])", true}, {"SetSound", R"(["none"])", true},
        {"SetSound", R"(["thunder"])", true},
        {"SetSoundVolume", "[0.3]", true}, {"SetSoundVolume", "[-1]", true},
        {"SetSoundVolume", "[1e308]", true},
        {"SetMuteToasts", "[true]", true}, {"SetMuteToasts", "[false]", true},
        {"SetDimStrength", "[55]", true},  {"SetDimStrength", "[5]", true},
        {"SetHotkeyDim", "[false]", true}, {"SetHotkeyDim", "[true]", true},
        {"CancelPick", "[]", true},        {"FocusTarget", "[0]", true},
        {"FocusTarget", "[-1]", true},     {"FocusTarget", "[99]", true},
        {"ClearTargets", "[]", true},      {"SetSettingsOpen", "[true]", true},
        {"SetSettingsOpen", "[false]", true},
        {"GrowCompact", "[30]", true},     {"GrowCompact", "[500]", true},
        {"GrowCompact", "[-4]", true},     {"SetCardSize", "[420,380]", true},
        {"SetLongBreakEvery", "[2]", true}, {"SetLongBreakEvery", "[3]", true},
        {"SetLongBreakEvery", "[0]", true}, {"SetLongBreakEvery", "[99]", true},
        {"SetLongBreakMinutes", "[12]", true}, {"SetLongBreakMinutes", "[-1]", true},
        {"SetLongBreakEvery", R"(["4"])", false},
        {"SetChimeOn", "[false]", true},   {"SetChimeOn", "[true]", true},
        {"SetChimeVolume", "[0.2]", true}, {"SetChimeVolume", "[7]", true},
        {"SetChimeVolume", "[-1e308]", true}, {"SetChimeVolume", R"(["loud"])", false},
        {"SetDailyGoal", "[30]", true}, {"SetDailyGoal", "[90]", true},
        {"SetDailyGoal", "[0]", true},  {"SetDailyGoal", "[100000]", true},
        {"SetDailyGoal", R"(["1 h"])", false},
        {"ExportHistory", "[]", true},     {"ExportHistory", "[1]", false},
        {"SetCardSize", "[1,1]", true},    {"SetCardSize", "[99999,-5]", true},
        {"SetStartAtLogin", "[true]", true}, {"SetStartAtLogin", "[false]", true},
        {"SetCloseToTray", "[true]", true}, {"SetCloseToTray", "[false]", true},
        {"HideCard", "[]", true},          {"SetStartAtLogin", "[1]", false},
        {"SetStartInTray", "[true]", true}, {"SetStartInTray", "[false]", true},
        {"SetStartInTray", "[1]", false},
        {"SetHotkeyStartPauseKeys", R"(["Ctrl+Shift+K"])", true},
        {"SetHotkeyStartPauseKeys", R"(["ctrl + alt + space"])", true},
        {"SetHotkeyStartPauseKeys", R"(["Shift+Q"])", true},
        {"SetHotkeyDimKeys", R"(["Alt+Win+F9"])", true},
        {"SetHotkeyDimKeys", R"(["Ctrl+Alt+D"])", true},
        {"SetHotkeyDimKeys", R"(["Ctrl+Shift+K"])", true},
        {"SetHotkeyDimKeys", "[7]", false},
        {"SetPauseOnLock", "[false]", true}, {"SetPauseOnLock", "[true]", true},
        {"SetIdleMinutes", "[3]", true},   {"SetIdleMinutes", "[10]", true},
        {"SetIdleMinutes", "[0]", true},   {"SetIdleMinutes", "[45]", true},
        {"SetIdleMinutes", R"(["5"])", false},
        // Malformed: refused, and nothing may change.
        {"SetWorkMinutes", "[12.5]", false},
        {"SetWorkMinutes", R"(["25"])", false},
        {"SetWorkMinutes", "[]", false},  {"SetSoundVolume", R"(["loud"])", false},
        {"SetCardSize", "[300]", false},  {"SetAutoFocus", "[1]", false},
        {"SelectWindows", R"(["1"])", false},
        {"SelectWindows", "[[1,2]]", false},
        {"FocusTarget", "[18446744073709551615]", false},
        {"Nope", "[]", false},            {"Start", "{}", false},
        {"Start", "[1]", false},          {"GetState", "not json", false},
    };
    if (pick(8) == 0) return {"SelectWindows", idsArg(), true};
    if (pick(12) == 0) return {"PickWindow", "[]", true};
    if (pick(16) == 0) {
      // One shortcut onto the other's combination, which it must not take.
      const auto st = app_.stateNow();
      const bool dim = pick(2) == 0;
      return {dim ? "SetHotkeyDimKeys" : "SetHotkeyStartPauseKeys",
              nlohmann::json::array({dim ? st.HotkeyStartPauseKeys : st.HotkeyDimKeys}).dump(), true};
    }
    return oneOf(fixed);
  }

  void soloCall(const Call& c, std::string& why) {
    if (c.method == "Stop" || c.method == "SetLongBreakEvery") setUnknown_ = true;
    const std::string before = fake::readFile(prefsPath());
    const std::string stateBefore = stateJson(app_.stateNow());
    const CallResult r = dispatchCall(app_, c.method, c.args);
    if (r.ok != c.valid) {
      why = c.method + c.args + (r.ok ? " was accepted" : " was refused: " + r.error);
      return;
    }
    if (!r.ok) {
      // A refused call changes nothing: no post, no file, no state.
      ops_.drain();
      if (fake::readFile(prefsPath()) != before) why = c.method + c.args + " was refused but changed the file";
      if (stateJson(app_.stateNow()) != stateBefore) why = c.method + c.args + " was refused but changed the state";
      if (r.error.empty()) why = c.method + c.args + " was refused without a reason";
      return;
    }
    auto j = json::parse(r.json, nullptr, false);
    if (j.is_discarded()) why = c.method + " answered unreadable JSON: " + r.json;
  }

  // Several page calls at once, with the tick and the controller running.
  std::string burst(std::string& why) {
    const int threads = 2 + pick(4);
    std::vector<std::vector<Call>> plan(static_cast<std::size_t>(threads));
    std::string what = "burst";
    std::size_t calls = 0;
    for (auto& p : plan) {
      for (int i = 1 + pick(4); i > 0; --i, ++calls) {
        p.push_back(randomCall());
        if (p.back().method == "Stop" || p.back().method == "SetLongBreakEvery") setUnknown_ = true;
      }
      what += " [";
      for (auto& c : p) what += c.method + c.args + " ";
      what += "]";
    }
    const bool expire = pick(3) == 0;
    if (expire) {
      setUnknown_ = true;  // the calls race the end: which came first is not known
      what += " +expiry";
      advanceAwake(std::chrono::minutes(model_.snapshot().workMin) + 1s);
    }
    std::atomic<int> answered{0}, wrong{0};
    std::vector<std::thread> ts;
    for (auto& p : plan) {
      ts.emplace_back([&, p] {
        for (const auto& c : p) {
          const CallResult r = dispatchCall(app_, c.method, c.args);
          ++answered;
          if (r.ok != c.valid) ++wrong;
        }
      });
    }
    // The tick and the controller's own pushes race the calls.
    std::thread ticker([&] {
      for (int i = 0; i < 3; ++i) {
        app_.tick();
        ops_.track();
      }
    });
    for (auto& t : ts) t.join();
    ticker.join();
    if (answered.load() != static_cast<int>(calls)) why = "a call of the burst went unanswered";
    if (wrong.load() != 0) why = std::to_string(wrong.load()) + " calls of the burst answered wrongly";
    return what;
  }

  std::string pickerRound() {
    dispatchCall(app_, "PickWindow", "[]");
    if (pick(3) == 0) {
      dispatchCall(app_, "CancelPick", "[]");
      return "pick, cancel";
    }
    const std::string ids = idsArg();
    dispatchCall(app_, "SelectWindows", ids);
    return "pick, select " + ids;
  }

  std::string passTime() {
    const Snapshot s = model_.snapshot();
    const bool toEnd = pick(2) == 0;
    const auto d = toEnd ? s.left + 1ms : std::chrono::duration_cast<Duration>(std::chrono::seconds(pick(300)));
    advanceAwake(d);
    return toEnd ? "time to the phase end" : "time " + std::to_string(d.count() / 1'000'000'000) + " s";
  }

  // Time passes with the machine awake: what runs of a work interval, up
  // to its end, is work time that ran.
  void advanceAwake(Duration d) {
    const Snapshot s = model_.snapshot();
    if (s.running && s.phase == "work") awakeWork_ += std::min(d, s.left);
    clock_.advance(d);
  }

  // The machine sleeps: announced by the desktop (and the timer's clock may
  // count on, as the performance counter does), or not announced and only
  // seen by the tick in the sleep count (the timer's clock stood still).
  std::string sleep() {
    // The lid often closes part way through an interval (before its end:
    // an end the tick has not seen yet is the other steps' to walk).
    auto before = std::chrono::duration_cast<Duration>(std::chrono::seconds(pick(600)));
    if (const Snapshot s = model_.snapshot(); s.running && before >= s.left) before = s.left / 2;
    advanceAwake(before);
    const auto away = std::chrono::duration_cast<Duration>(std::chrono::seconds(1 + pick(7200)));
    if (pick(2) == 0) {
      app_.onSuspend();
      clock_.advance(away);
      app_.onResume();
      return "sleep " + std::to_string(away.count() / 1'000'000'000) + " s, announced, after " +
             std::to_string(before.count() / 1'000'000'000) + " s awake";
    }
    slept_ += away.count();
    return "sleep " + std::to_string(away.count() / 1'000'000'000) + " s, unannounced, after " +
           std::to_string(before.count() / 1'000'000'000) + " s awake";
  }

  // Time in steps of `step`, each seen by the tick, as the program sees it
  // pass; `idleFrom` (when set) is how long before the first step the last
  // input came, counted on by the desktop's idle count.
  void ticking(Duration total, Duration step, std::optional<Duration> idleFrom = std::nullopt) {
    for (Duration done{0}; done < total; done += step) {
      const Duration d = std::min(step, total - done);
      advanceAwake(d);
      if (idleFrom) ops_.idle = std::chrono::duration_cast<std::chrono::milliseconds>(*idleFrom + done + d).count();
      app_.tick();
    }
  }

  // The session locks for a while and unlocks. With the setting on, running
  // work pauses at the lock and stays paused; otherwise time runs as ever.
  std::string locked(std::string& why) {
    const Snapshot s = model_.snapshot();
    auto before = std::chrono::duration_cast<Duration>(std::chrono::seconds(pick(300)));
    if (s.running && before >= s.left) before = s.left / 2;
    advanceAwake(before);
    const bool pauses = model_.awaySettings().pauseOnLock && s.running && s.phase == "work";
    ops_.lock(true);
    if (pauses && model_.snapshot().running) why = "a lock left work running";
    const auto away = std::chrono::duration_cast<Duration>(std::chrono::seconds(1 + pick(1800)));
    ticking(away, 30s);
    ops_.lock(false);
    if (pauses && model_.snapshot().running) why = "an unlock resumed the work";
    // Several ends may have passed while locked with the setting off.
    setUnknown_ = true;
    return "locked " + std::to_string(away.count() / 1'000'000'000) + " s after " +
           std::to_string(before.count() / 1'000'000'000) + " s" + (pauses ? ", paused" : "");
  }

  // The user leaves the keyboard for a while, then comes back. With idle
  // pausing on and the spell long enough, running work pauses where the
  // input stopped: what ran after it was never focus.
  std::string idleSpell(std::string& why) {
    const Snapshot s = model_.snapshot();
    if (s.running && s.phase != "work") return "idle on a break: nothing";
    auto before = std::chrono::duration_cast<Duration>(std::chrono::seconds(pick(300)));
    if (s.running && before >= s.left) before = s.left / 2;
    advanceAwake(before);
    ops_.idle = 0;
    // Idle pausing is off at first; a user who leaves often has it on.
    if (model_.awaySettings().idleMin == 0 && pick(2) == 0)
      dispatchCall(app_, "SetIdleMinutes", "[" + std::to_string(3 + pick(10)) + "]");
    const std::int64_t idleMin = model_.awaySettings().idleMin;
    auto away = std::chrono::duration_cast<Duration>(std::chrono::seconds(30 * (1 + pick(80))));
    // The first beat to find the idle count at the setting pauses the work;
    // a beat that finds the end first, before that, ends it as done.
    const Duration threshold = std::chrono::minutes(idleMin);
    const Duration leftThen = model_.snapshot().left;
    const auto beats = [](Duration d) { return (d + 30s - 1ns) / Duration(30s); };
    const bool pauses = idleMin > 0 && s.running && away >= threshold && beats(threshold) <= beats(leftThen);
    if (s.running && !pauses) {
      // Not long enough to pause: the interval runs on, to no further than
      // its end (the other steps walk the ends).
      away = std::min(away, model_.snapshot().left - 1ms);
      ticking(away, 30s, Duration(0));
    } else {
      // Nothing of the spell is work that counts: the model takes it back
      // (or, not running, nothing ran).
      const Duration counted = awakeWork_;
      ticking(away, 30s, Duration(0));
      awakeWork_ = counted;
      if (pauses && (model_.snapshot().running || model_.awayNotice().why != AwayNotice::Why::Idle))
        why = "an idle spell past the setting left work running";
    }
    ops_.idle = 0;
    app_.tick();
    ops_.idle = -1;
    if (pauses && (model_.snapshot().running || !model_.awayNotice().back)) why = "the return was not seen";
    return "idle " + std::to_string(away.count() / 1'000'000'000) + " s after " +
           std::to_string(before.count() / 1'000'000'000) + " s" + (pauses ? ", paused" : "");
  }

  void openWindow() {
    const hwnd_t h = nextHwnd_;
    nextHwnd_ += 0x10;
    ops_.open(h, "Window " + std::to_string(h));
  }
  void closeWindow() {
    auto live = ops_.liveNow();
    if (live.empty()) return;
    const hwnd_t h = oneOf(live);
    ops_.close(h);
    closedIds_.push_back(h);
  }

  void settle() {
    ops_.drain();
    app_.tick();
    ops_.track();
    ops_.drain();
  }

  std::string checkInvariants() {
    const std::string text = stateJson(app_.stateNow());
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return "the state does not parse: " + text;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // nlohmann sorts keys; the order is checked on the bytes instead.
    std::size_t at = 0;
    for (const auto& k : kStateKeys) {
      const std::size_t p = text.find("\"" + k + "\":", at);
      if (p == std::string::npos) return "state key " + k + " missing or out of order: " + text;
      at = p;
    }
    if (j.size() != kStateKeys.size()) return "the state has other keys: " + text;

    const std::string phase = j["phase"];
    const bool running = j["running"], smoke = j["smokeOn"];
    if (phase != "idle" && phase != "work" && phase != "break") return "phase " + phase;
    if (running && phase == "idle") return "running while idle";
    if (j["hasTarget"] != !j["targetTitles"].empty()) return "hasTarget disagrees with targetTitles";
    if (j["picking"] != app_.picking.load()) return "picking disagrees";

    // The overlay needs a kept window that still exists.
    if (smoke) {
      bool anyLive = false;
      for (hwnd_t h : ops_.targetsSnapshot()) anyLive = anyLive || ops_.isLive(h);
      if (!anyLive) return "smokeOn with no live kept window";
    }
    // Banners are muted exactly while dimmed with muting on.
    const bool wantMuted = smoke && j["muteToasts"].get<bool>();
    if (ops_.bannersMuted() != wantMuted)
      return std::string("banners ") + (ops_.bannersMuted() ? "muted" : "not muted") + " with smokeOn " +
             (smoke ? "true" : "false") + " and muteToasts " + (j["muteToasts"].get<bool>() ? "true" : "false");

    // The card: within its bounds, docked exactly while not idle (outside the
    // picker and settings views), and then in the corner.
    const auto [w, h] = shell_.sz();
    if (w < 260 || w > 700 || h < 150 || h > 700) return "card size out of bounds";
    bool picker, settings;
    {
      std::lock_guard<std::mutex> g(app_.geoMu);
      picker = app_.pickerActive;
      settings = app_.settingsActive;
    }
    if (picker != app_.picking.load()) return "picker size and picking flag disagree";
    if (!picker && !settings) {
      if (app_.docked.load() != (phase != "idle"))
        return std::string("docked ") + (app_.docked.load() ? "true" : "false") + " in phase " + phase;
      if (app_.docked.load()) {
        const auto [x, y] = shell_.pos();
        if (x + w != 1920 - 16 || y + h != 1040 - 16)
          return "docked card not in the corner: " + std::to_string(x) + "," + std::to_string(y);
      }
    }

    // The preferences file parses, holds clamped values and agrees with the state.
    const std::string bytes = fake::readFile(prefsPath());
    if (!bytes.empty()) {
      prefs p;
      if (!decodePrefs(bytes, p)) return "the preferences file does not parse: " + bytes;
      if (p.workMin < 1 || p.workMin > 180 || p.breakMin < 1 || p.breakMin > 60 || !std::isfinite(p.soundVolume) ||
          p.soundVolume < 0 || p.soundVolume > 1 || !kSounds.count(p.sound) || p.cardW < 260 || p.cardW > 700 ||
          p.cardH < 150 || p.cardH > 700 || !(p.chimeVolume >= 0 && p.chimeVolume <= 1))
        return "the preferences file holds a value outside its clamps: " + bytes;
      if (p.workMin != j["workMin"] || p.breakMin != j["breakMin"] || p.autoFocus != j["autoFocus"] ||
          p.liftOnBreak != j["liftOnBreak"] || p.muteToasts != j["muteToasts"] || p.sound != j["sound"] ||
          p.soundVolume != j["soundVolume"].get<double>() || p.dimStrength != j["dimStrength"] ||
          p.hotkeyDim != j["hotkeyDim"] || p.closeToTray != j["closeToTray"] || p.chimeOn != j["chimeOn"] ||
          p.startInTray != j["startInTray"] ||
          p.chimeVolume != j["chimeVolume"].get<double>() || p.goalMin != j["goalMin"])
        return "the preferences file disagrees with the state: " + bytes + " vs " + text;
      // The shortcuts' combinations: as the State shows them, each one that
      // reads back, never both on one.
      const auto sp = parseKeyCombo(j["hotkeyStartPauseKeys"].get<std::string>());
      const auto dim = parseKeyCombo(j["hotkeyDimKeys"].get<std::string>());
      if (p.hotkeyStartPauseKeys != j["hotkeyStartPauseKeys"] || p.hotkeyDimKeys != j["hotkeyDimKeys"] || !sp ||
          !dim || *sp == *dim)
        return "the shortcuts' combinations are not one each: " + bytes + " vs " + text;
    }
    // The daily goal: off or half an hour to eight hours, and a streak that
    // is the run of days its own week shows (met by the seconds shown),
    // back from yesterday, with today once met.
    {
      const std::int64_t goal = j["goalMin"], streak = j["goalStreak"];
      if (goal != 0 && (goal < 30 || goal > 480)) return "a goal of " + std::to_string(goal) + " minutes";
      const json& week = j["week"];
      std::int64_t want = 0;
      bool whole = false;  // the run reaches past the week's first day
      if (goal > 0) {
        int i = static_cast<int>(week.size()) - 2;
        for (; i >= 0 && week[i]["focusSec"].get<std::int64_t>() >= goal * 60; --i) ++want;
        whole = i < 0;
        if (j["todayFocusSec"].get<std::int64_t>() >= goal * 60) ++want;
      }
      if (whole ? streak < want : streak != want)
        return "a streak of " + std::to_string(streak) + " where the week shows " + std::to_string(want) + ": " + text;
    }
    // Starting at login is the system's record, never overridden while the
    // user holds it off; with no notification icon the card is never hidden
    // (nothing could bring it back).
    if (j["startAtLogin"] != (login_.on.load() && !login_.blocked.load()) ||
        j["startAtLoginBlocked"] != login_.blocked.load())
      return "start at login is not the system's record: " + text;
    if (j["trayShown"] != false) return "an icon is shown where there is none: " + text;
    for (const std::string& c : shell_.callsNow()) {
      if (c == "hide") return "the card was hidden with no icon to bring it back";
    }
    // The overlay shows the strength the state shows; a shortcut switched off
    // carries no note.
    const auto alphas = ops_.alphasNow();
    if (!alphas.empty() && alphas.back() != dimAlpha(j["dimStrength"].get<std::int64_t>()))
      return "the overlay's alpha " + std::to_string(alphas.back()) + " is not the state's strength: " + text;
    if (!j["hotkeyDim"].get<bool>() && (j["hotkeyDimTaken"].get<bool>() || j["hotkeyDimTypes"] != "" ||
                                        j["hotkeyDimError"] != ""))
      return "a shortcut switched off has a note: " + text;
    // A running interval has nobody away; a waiting one says why, in words
    // the page knows.
    const std::string away = j["away"];
    if (away != "" && away != "locked" && away != "idle") return "an away reason the page does not know: " + text;
    if (j["running"].get<bool>() && away != "") return "running, yet the card says the user is away: " + text;
    if (j["awaySec"].get<std::int64_t>() < 0 || (j["awayBack"].get<bool>() && away != "idle"))
      return "an away span that cannot be: " + text;
    // Focus credited never exceeds the work time that ran while awake; with
    // the model measuring it at its own transitions, it is exactly that.
    std::int64_t credited = 0;
    for (const DaySummary& d : app_.history.lastDays(400)) credited += d.total.focusMs;
    const auto ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(awakeWork_).count();
    if (credited > ranMs)
      return "focus credited " + std::to_string(credited) + " ms, more than the " + std::to_string(ranMs) +
             " ms of work that ran awake";
    if (credited != ranMs || model_.workTally().ran != awakeWork_)
      return "focus credited " + std::to_string(credited) + " ms and the model's tally " +
             std::to_string(model_.workTally().ran.count()) + " ns, for " + std::to_string(awakeWork_.count()) +
             " ns of work that ran awake";
    if (j["todayFocusSec"].get<std::int64_t>() * 1000 > credited + 500) return "today shows more than was credited";
    if (std::string why = checkSet(j); !why.empty()) return why;
    const std::string log = fake::readFile(logPath());
    if (log.find("panic") != std::string::npos) return "the log has a panic line";
    return {};
  }

  // A long break comes exactly every N-th time: the walk keeps its own count
  // of the set (work ends since the last long break, Stop or midnight) and
  // holds each break that follows a work end to it. After a step whose order
  // is not known (a Stop or a change of N racing the tick, an end raced by
  // calls) the count is taken from the model again.
  std::string checkSet(const json& j) {
    const std::int64_t completed = model_.workTally().completed;
    const std::int64_t ended = completed - lastCompleted_;
    lastCompleted_ = completed;
    const std::string phase = j["phase"];
    const bool longNow = j["longBreak"];
    const std::int64_t every = j["longBreakEvery"];
    const std::int64_t day = dayOf(app_.history.localNow());
    if (longNow && phase != "break") return "a long break outside a break: " + j.dump();
    if (setUnknown_ || ended > 1) {
      setUnknown_ = false;
      std::lock_guard<std::mutex> lk(model_.mu);
      setCount_ = model_.setDone;
      setDay_ = model_.setDay;
      inLong_ = model_.longBreak;
      return {};
    }
    if (inLong_ && (ended > 0 || phase != "break")) {
      setCount_ = 0;  // the long break ended: a new set
      inLong_ = false;
    }
    if (ended == 1) {
      if (day != setDay_) setCount_ = 0;
      setDay_ = day;
      setCount_ = every == 0 ? 0 : std::min<std::int64_t>(setCount_ + 1, 8);
      const bool want = every > 0 && setCount_ >= every;
      if (phase == "break" && longNow != want)
        return "work end " + std::to_string(setCount_) + " of a set of " + std::to_string(every) + " was followed by a " +
               (longNow ? "long" : "short") + " break";
      inLong_ = want && phase == "break";
    }
    const std::int64_t shown = inLong_ || day == setDay_ ? setCount_ : 0;
    if (j["setDone"] != shown) return "the set shows " + j["setDone"].dump() + ", not " + std::to_string(shown);
    return {};
  }

  std::mt19937_64 rng_;
  fake::Shell shell_;
  WalkOps ops_;
  pomodoro model_;
  fake::Clock clock_;
  WalkLogin login_;
  WalkTray tray_;
  App app_;
  hwnd_t nextHwnd_ = 0x2000;
  Duration awakeWork_{0};
  std::atomic<std::int64_t> slept_{0};
  std::int64_t lastCompleted_ = 0, setCount_ = 0, setDay_ = 0;
  bool inLong_ = false, setUnknown_ = false;
  std::vector<hwnd_t> closedIds_;
  std::vector<std::string> trace_;
  int checks_ = 0;
};

TEST(Walk, RandomStepsKeepTheInvariants) {
  const std::uint64_t steps = envNumber("DP_WALK_STEPS", 300);
  const std::uint64_t first = envNumber("DP_WALK_SEED", 20261215);
  const std::uint64_t seeds = envNumber("DP_WALK_SEEDS", 1);
  std::uint64_t walked = 0, checks = 0;
  for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
    Walk w(seed);
    for (std::uint64_t n = 0; n < steps; ++n) {
      std::string why;
      if (!w.step(static_cast<int>(n), why)) {
        FAIL() << "seed " << seed << ", step " << n << ": " << why << "\nreplay: DP_WALK_SEED=" << seed
               << " DP_WALK_STEPS=" << n + 1 << "\nlast steps:\n"
               << w.trace(12);
      }
      ++walked;
    }
    checks += static_cast<std::uint64_t>(w.checks());
  }
  std::printf("walked %llu steps over %llu seeds, %llu invariant checks\n", static_cast<unsigned long long>(walked),
              static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(checks));
}

}  // namespace
}  // namespace dp
