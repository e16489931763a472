/*
 * Turns a State into the JSON the page reads, and a remaining duration into the whole seconds
 * shown. An ordered_json keeps keys in insertion order, so the output follows the order of the
 * lines below, not alphabetical order.
 */
#include "app/state.h"

#include <nlohmann/json.hpp>

namespace dp {

std::int64_t remainingSecFrom(Duration left) {
  const std::int64_t ns = left.count();
  // Whole seconds and the nanosecond rest are converted separately, so the whole part stays exact
  // where one double of the full count would round. For example, 1'500'000'000 ns gives 1 + 0.5 =
  // 1.5.
  const double s = static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
  // Adding 0.999 rounds up any rest past a millisecond: 1.5 s gives 2.499 and shows 2, while
  // 1.0005 s gives 1.9995 and shows 1. A negative left such as -2 s gives -1.001 and shows 0, and
  // a NaN also fails the test below.
  const double v = s + 0.999;
  // A duration long enough to overflow is not one the model can hold, but a
  // cast of an out-of-range double would be undefined: clamp first.
  if (!(v >= 1.0)) return 0;
  // 9.2e18 lies just under INT64_MAX (about 9.223e18), so the cast below is always in range.
  if (v >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(v);
}

std::string stateJson(const State& s) {
  nlohmann::ordered_json j;
  j["phase"] = s.Phase;
  j["running"] = s.Running;
  j["remainingSec"] = s.RemainingSec;
  j["workMin"] = s.WorkMin;
  j["breakMin"] = s.BreakMin;
  j["autoFocus"] = s.AutoFocus;
  j["liftOnBreak"] = s.LiftOnBreak;
  j["muteToasts"] = s.MuteToasts;
  j["sound"] = s.Sound;
  j["soundVolume"] = s.SoundVolume;
  j["windowW"] = s.WindowW;
  j["windowH"] = s.WindowH;
  j["picking"] = s.Picking;
  j["smokeOn"] = s.SmokeOn;
  // Set to an empty array first, so the key is there as [] even with no titles; otherwise it would
  // never be created.
  j["targetTitles"] = nlohmann::ordered_json::array();
  for (const auto& t : s.TargetTitles) j["targetTitles"].push_back(t);
  j["hasTarget"] = s.HasTarget;
  j["autoFitCard"] = s.AutoFitCard;
  j["todayFocusSec"] = s.TodayFocusSec;
  j["todayIntervals"] = s.TodayIntervals;
  // As with the titles, an empty Week still writes "week": [].
  j["week"] = nlohmann::ordered_json::array();
  for (const auto& d : s.Week) {
    // Each day is written as an object with the keys day, focusSec and intervals, in that order.
    nlohmann::ordered_json e;
    e["day"] = d.Day;
    e["focusSec"] = d.FocusSec;
    e["intervals"] = d.Intervals;
    j["week"].push_back(std::move(e));
  }
  j["hotkeyStartPause"] = s.HotkeyStartPause;
  j["hotkeyDim"] = s.HotkeyDim;
  j["hotkeyStartPauseTaken"] = s.HotkeyStartPauseTaken;
  j["hotkeyDimTaken"] = s.HotkeyDimTaken;
  j["dimStrength"] = s.DimStrength;
  j["desktop"] = s.Desktop;
  j["hotkeyStartPauseTypes"] = s.HotkeyStartPauseTypes;
  j["hotkeyDimTypes"] = s.HotkeyDimTypes;
  j["hotkeyStartPauseError"] = s.HotkeyStartPauseError;
  j["hotkeyDimError"] = s.HotkeyDimError;
  j["startAtLogin"] = s.StartAtLogin;
  j["startAtLoginBlocked"] = s.StartAtLoginBlocked;
  j["longBreakEvery"] = s.LongBreakEvery;
  j["longBreakMin"] = s.LongBreakMin;
  j["setDone"] = s.SetDone;
  j["longBreak"] = s.LongBreak;
  j["closeToTray"] = s.CloseToTray;
  j["trayShown"] = s.TrayShown;
  j["chimeOn"] = s.ChimeOn;
  j["chimeVolume"] = s.ChimeVolume;
  j["goalMin"] = s.GoalMin;
  j["goalStreak"] = s.GoalStreak;
  j["pauseOnLock"] = s.PauseOnLock;
  j["idleMin"] = s.IdleMin;
  j["away"] = s.Away;
  j["awaySec"] = s.AwaySec;
  j["awayBack"] = s.AwayBack;
  j["startInTray"] = s.StartInTray;
  j["hotkeyStartPauseKeys"] = s.HotkeyStartPauseKeys;
  j["hotkeyDimKeys"] = s.HotkeyDimKeys;
  // dump(-1) writes one line with no indentation. ensure_ascii false keeps UTF-8 as it is, and
  // replace puts U+FFFD where the bytes are not valid UTF-8.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace dp
