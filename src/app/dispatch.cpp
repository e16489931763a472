/*
 * Turns a page call, a method name with a JSON array of arguments, into a call on App and the JSON
 * text of its result. A static name table maps each name to a handler built by boundMethod, which
 * checks the count, converts each argument through Arg, then runs the method and renders its
 * result with resultText. dispatchCall looks the name up, parses the array, holds App::CallScope
 * for the call, and turns BadCall and other exceptions into an error text, logging only a capped
 * number of refusals.
 */
#include "app/dispatch.h"

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/window_list_json.h"
#include "app/app.h"
#include "base/log.h"

namespace dp {

namespace {

using json = nlohmann::json;

// A call the page got wrong; its text answers the call.
struct BadCall : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Counts from one: index 0 reads "argument 1".
std::string ordinal(std::size_t i) { return "argument " + std::to_string(i + 1); }

template <typename T>
struct Arg;

template <>
struct Arg<std::int64_t> {
  // Only JSON integers pass: a float such as 3.0 is refused even when it is whole, and an unsigned
  // integer passes only up to INT64_MAX, so 2^63 is out of range.
  static std::int64_t from(const json& j, std::size_t i) {
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      throw BadCall(ordinal(i) + " is out of range");
    }
    throw BadCall(ordinal(i) + " must be an integer");
  }
};

template <>
struct Arg<bool> {
  static bool from(const json& j, std::size_t i) {
    if (!j.is_boolean()) throw BadCall(ordinal(i) + " must be a boolean");
    return j.get<bool>();
  }
};

template <>
struct Arg<double> {
  // Any JSON number is accepted, integers included.
  static double from(const json& j, std::size_t i) {
    if (!j.is_number()) throw BadCall(ordinal(i) + " must be a number");
    return j.get<double>();
  }
};

template <>
struct Arg<std::string> {
  static std::string from(const json& j, std::size_t i) {
    if (!j.is_string()) throw BadCall(ordinal(i) + " must be a string");
    return j.get<std::string>();
  }
};

template <>
struct Arg<std::vector<std::string>> {
  // A single non-string element refuses the whole array.
  static std::vector<std::string> from(const json& j, std::size_t i) {
    if (!j.is_array()) throw BadCall(ordinal(i) + " must be an array of strings");
    std::vector<std::string> out;
    out.reserve(j.size());
    for (const json& e : j) {
      if (!e.is_string()) throw BadCall(ordinal(i) + " must be an array of strings");
      out.push_back(e.get<std::string>());
    }
    return out;
  }
};

// Chosen by overload on the method's return type; a return type without an overload here does not
// compile.
std::string resultText(const State& s) { return stateJson(s); }
std::string resultText(const std::vector<WindowInfo>& list) { return windowListJsonText(list); }
std::string resultText(const ExportOutcome& o) { return exportOutcomeJson(o); }

using Handler = std::function<std::string(App&, const json&)>;

// Wraps a member function: every argument is converted (and so checked)
// before the method runs, so a bad call changes nothing.
template <typename R, typename... P>
Handler boundMethod(R (App::*fn)(P...)) {
  return [fn](App& app, const json& args) -> std::string {
    constexpr std::size_t n = sizeof...(P);
    // Checking the count first keeps args[I] below always in range.
    if (args.size() != n) {
      throw BadCall("expected " + std::to_string(n) + (n == 1 ? " argument" : " arguments") + ", got " +
                    std::to_string(args.size()));
    }
    // An immediately called templated lambda supplies the index pack I... that pairs each
    // parameter with its argument.
    return [&]<std::size_t... I>(std::index_sequence<I...>)->std::string {
      // Braced initialisation converts the arguments in order, so the first bad one throws before
      // the method is called.
      std::tuple<std::decay_t<P>...> values{Arg<std::decay_t<P>>::from(args[I], I)...};
      if constexpr (std::is_void_v<R>) {
        (app.*fn)(std::get<I>(values)...);
        // A void method answers with the JSON literal null.
        return "null";
      } else {
        return resultText((app.*fn)(std::get<I>(values)...));
      }
    }
    (std::index_sequence_for<P...>{});
  };
}

const std::map<std::string, Handler>& table() {
  // Built once, on first use; std::map keeps the names sorted, so boundMethodNames lists them
  // alphabetically.
  static const std::map<std::string, Handler> t = {
      {"GetState", boundMethod(&App::GetState)},
      {"Start", boundMethod(&App::Start)},
      {"Pause", boundMethod(&App::Pause)},
      {"Stop", boundMethod(&App::Stop)},
      {"SetWorkMinutes", boundMethod(&App::SetWorkMinutes)},
      {"SetBreakMinutes", boundMethod(&App::SetBreakMinutes)},
      {"SetAutoFocus", boundMethod(&App::SetAutoFocus)},
      {"SetLiftOnBreak", boundMethod(&App::SetLiftOnBreak)},
      {"SetSound", boundMethod(&App::SetSound)},
      {"SetSoundVolume", boundMethod(&App::SetSoundVolume)},
      {"SetMuteToasts", boundMethod(&App::SetMuteToasts)},
      {"PickWindow", boundMethod(&App::PickWindow)},
      {"SelectWindows", boundMethod(&App::SelectWindows)},
      {"CancelPick", boundMethod(&App::CancelPick)},
      {"FocusTarget", boundMethod(&App::FocusTarget)},
      {"ClearTargets", boundMethod(&App::ClearTargets)},
      {"SetSettingsOpen", boundMethod(&App::SetSettingsOpen)},
      {"GrowCompact", boundMethod(&App::GrowCompact)},
      {"SetCardSize", boundMethod(&App::SetCardSize)},
      {"Quit", boundMethod(&App::Quit)},
      {"SetDimStrength", boundMethod(&App::SetDimStrength)},
      {"SetHotkeyStartPause", boundMethod(&App::SetHotkeyStartPause)},
      {"SetHotkeyDim", boundMethod(&App::SetHotkeyDim)},
      {"SetHotkeyStartPauseKeys", boundMethod(&App::SetHotkeyStartPauseKeys)},
      {"SetHotkeyDimKeys", boundMethod(&App::SetHotkeyDimKeys)},
      {"SetShortcutCapture", boundMethod(&App::SetShortcutCapture)},
      {"SetStartAtLogin", boundMethod(&App::SetStartAtLogin)},
      {"SetCloseToTray", boundMethod(&App::SetCloseToTray)},
      {"HideCard", boundMethod(&App::HideCard)},
      {"SetStartInTray", boundMethod(&App::SetStartInTray)},
      {"SetLongBreakEvery", boundMethod(&App::SetLongBreakEvery)},
      {"SetLongBreakMinutes", boundMethod(&App::SetLongBreakMinutes)},
      {"ExportHistory", boundMethod(&App::ExportHistory)},
      {"SetChimeOn", boundMethod(&App::SetChimeOn)},
      {"SetChimeVolume", boundMethod(&App::SetChimeVolume)},
      {"SetDailyGoal", boundMethod(&App::SetDailyGoal)},
      {"SetPauseOnLock", boundMethod(&App::SetPauseOnLock)},
      {"SetIdleMinutes", boundMethod(&App::SetIdleMinutes)},
  };
  return t;
}

// Malformed calls are answered, and only the first few are logged, so a page
// stuck in a loop cannot flood the log.
constexpr int kLoggedBadCalls = 5;
std::atomic<int> badCallsLogged{0};

std::string printable(const std::string& s) {
  std::string out;
  // Keeps at most 64 bytes and turns each byte outside printable ASCII, UTF-8 bytes included, into
  // '?', so the log line stays short and on one line.
  for (char c : s.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

CallResult refuse(const std::string& method, const std::string& why) {
  // The counter rises on every refusal; only the first kLoggedBadCalls refusals are logged, though
  // each one is still answered.
  if (badCallsLogged.fetch_add(1) < kLoggedBadCalls) {
    logf("bad call %s: %s", printable(method).c_str(), why.c_str());
  }
  CallResult r;
  r.ok = false;
  r.error = why;
  return r;
}

}  // namespace

// Same order as table(), which is sorted by name.
std::vector<std::string> boundMethodNames() {
  std::vector<std::string> names;
  for (const auto& [name, h] : table()) names.push_back(name);
  return names;
}

CallResult dispatchCall(App& app, const std::string& method, const std::string& argsJson) {
  const auto& t = table();
  auto it = t.find(method);
  if (it == t.end()) return refuse(method, "unknown method \"" + printable(method) + "\"");
  // An empty argument text means no arguments; parsing without exceptions marks bad JSON as
  // discarded instead of throwing.
  json args = json::parse(argsJson.empty() ? std::string("[]") : argsJson, nullptr, false);
  if (args.is_discarded() || !args.is_array()) {
    return refuse(method, method + ": arguments must be a JSON array");
  }
  // The App stays alive until this call is done with it.
  App::CallScope scope(app);
  // The name and arguments are checked before the App is held; when the scope cannot be taken, the
  // call is answered without reaching the App and without being logged.
  if (!scope) {
    CallResult r;
    r.ok = false;
    r.error = method + ": the program is closing";
    return r;
  }
  try {
    CallResult r;
    r.json = it->second(app, args);
    return r;
  } catch (const BadCall& e) {
    return refuse(method, method + ": " + e.what());
  } catch (const std::exception& e) {
    logf("panic in %s: %s", method.c_str(), e.what());
    CallResult r;
    r.ok = false;
    r.error = method + ": internal error";
    return r;
  } catch (...) {
    logf("panic in %s: %s", method.c_str(), "unknown fault");
    CallResult r;
    r.ok = false;
    r.error = method + ": internal error";
    return r;
  }
}

}  // namespace dp
