// Calls from the page by name, well-formed and not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fakes.h"
#include "app/dispatch.h"
#include "app/state.h"

namespace dp {
namespace {

using fake::Post;
using fake::Rig;

// The expected names are listed in byte order and compared whole, order included, so a method
// bound in the dispatch table but missing here, or an extra name, fails the test.
TEST(Dispatch, TableHoldsEveryBoundMethod) {
  auto names = boundMethodNames();
  std::vector<std::string> want = {"CancelPick",     "ClearTargets",   "ExportHistory",   "FocusTarget",     "GetState",
                                   "GrowCompact",    "HideCard",       "Pause",           "PickWindow",
                                   "Quit",           "SelectWindows",  "SetAutoFocus",    "SetBreakMinutes",
                                   "SetCardSize",    "SetChimeOn",     "SetChimeVolume", "SetCloseToTray", "SetDailyGoal", "SetDimStrength", "SetHotkeyDim", "SetHotkeyDimKeys", "SetHotkeyStartPause", "SetHotkeyStartPauseKeys",
                                   "SetIdleMinutes", "SetLiftOnBreak", "SetLongBreakEvery", "SetLongBreakMinutes",
                                   "SetMuteToasts",  "SetPauseOnLock", "SetSettingsOpen", "SetShortcutCapture", "SetSound",
                                   "SetSoundVolume", "SetStartAtLogin", "SetStartInTray", "SetWorkMinutes", "Start",
                                   "Stop"};
  EXPECT_EQ(names, want);
}

TEST(Dispatch, WellFormedCallsKeepTheirMeaning) {
  Rig r;
  // Arguments arrive as the text of a JSON array; a well-formed setter answers with the whole
  // State as JSON.
  auto res = dispatchCall(r.app, "SetWorkMinutes", "[30]");
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(nlohmann::json::parse(res.json)["workMin"], 30);
  // The reply is exactly what stateJson gives for the state after the call, so the page needs no
  // second GetState.
  EXPECT_EQ(res.json, stateJson(r.app.stateNow()));

  // Clamping and unknown sounds belong to the model, not to the dispatcher.
  ASSERT_TRUE(dispatchCall(r.app, "SetWorkMinutes", "[9223372036854775807]").ok);
  // INT64_MAX passes the dispatcher as a valid integer, and the model clamps it to the 180-minute
  // ceiling.
  EXPECT_EQ(r.model.snapshot().workMin, 180);
  ASSERT_TRUE(dispatchCall(r.app, "SetSound", R"(["thunder"])").ok);
  // An unknown sound name is accepted by the dispatcher and turned into "none" by the model.
  EXPECT_EQ(r.model.soundSettings().sound, "none");
  ASSERT_TRUE(dispatchCall(r.app, "SetSoundVolume", "[1]").ok);  // an integer is a number too
  EXPECT_EQ(r.model.soundSettings().soundVolume, 1.0);
  ASSERT_TRUE(dispatchCall(r.app, "SetSoundVolume", "[0.25]").ok);
  EXPECT_EQ(r.model.soundSettings().soundVolume, 0.25);
  ASSERT_TRUE(dispatchCall(r.app, "SetAutoFocus", "[false]").ok);
  EXPECT_FALSE(r.model.settings().autoFocus);

  // Only "1234" parses as a window id; "12x", the empty string and 2^64 are dropped without
  // failing the call, so the posts are one reset, one add and one show.
  res = dispatchCall(r.app, "SelectWindows", R"([["1234","12x","","18446744073709551616"]])");
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(r.ops.postsNow(),
            (std::vector<Post>{{msgResetTargetList, 0}, {msgAddTarget, 1234}, {msgShowSmoke, 0}}));

  // PickWindow answers with the fake's window list as objects with id, title and icon strings.
  r.ops.list = {{"7", "Notes", "data:image/png;base64,AA=="}};
  res = dispatchCall(r.app, "PickWindow", "[]");
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.json, R"([{"id":"7","title":"Notes","icon":"data:image/png;base64,AA=="}])");

  // No arguments may also arrive as no text at all.
  EXPECT_TRUE(dispatchCall(r.app, "GetState", "").ok);

  // Quit answers with JSON null and reaches the shell as one "quit" call.
  res = dispatchCall(r.app, "Quit", "[]");
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.json, "null");
  EXPECT_EQ(r.shell.callsNow(), (std::vector<std::string>{"quit"}));
}

// The integer cases mark the edges: 2^63 is a JSON integer above INT64_MAX and reports "out of
// range", while 2^64 and values below INT64_MIN, like 12.0 and true, report "must be an integer".
TEST(Dispatch, MalformedCallsAreRefusedAndChangeNothing) {
  struct Case {
    const char* method;
    const char* args;
    // Matched as a substring, so the full error text may carry more detail.
    const char* error;  // a part of the answer's text
  } cases[] = {
      {"Nope", "[]", "unknown method"},
      {"start", "[]", "unknown method"},
      {"", "[]", "unknown method"},
      {"GetState", "[1]", "expected 0 arguments, got 1"},
      {"SetWorkMinutes", "[]", "expected 1 argument, got 0"},
      {"SetWorkMinutes", "[1,2]", "expected 1 argument, got 2"},
      {"SetWorkMinutes", R"(["5"])", "must be an integer"},
      {"SetWorkMinutes", "[12.6]", "must be an integer"},
      {"SetWorkMinutes", "[12.0]", "must be an integer"},
      {"SetWorkMinutes", "[true]", "must be an integer"},
      {"SetWorkMinutes", "[null]", "must be an integer"},
      {"SetWorkMinutes", "[9223372036854775808]", "out of range"},
      {"SetWorkMinutes", "[18446744073709551616]", "must be an integer"},
      {"SetWorkMinutes", "[-9223372036854775809]", "must be an integer"},
      {"SetBreakMinutes", "[[3]]", "must be an integer"},
      {"SetAutoFocus", "[1]", "must be a boolean"},
      {"SetLiftOnBreak", R"(["true"])", "must be a boolean"},
      {"SetMuteToasts", "[0]", "must be a boolean"},
      {"SetSound", "[3]", "must be a string"},
      {"SetSoundVolume", R"(["0.5"])", "must be a number"},
      {"SelectWindows", R"(["1234"])", "must be an array of strings"},
      {"SelectWindows", R"([["1234", 5]])", "must be an array of strings"},
      {"SelectWindows", R"([["1234", null]])", "must be an array of strings"},
      {"SetCardSize", "[400]", "expected 2 arguments, got 1"},
      {"SetCardSize", "[400, 300.5]", "argument 2 must be an integer"},
      {"SetSettingsOpen", "[\"yes\"]", "must be a boolean"},
      {"GrowCompact", "[1e3]", "must be an integer"},
      {"FocusTarget", "[{}]", "must be an integer"},
      {"Start", "{}", "must be a JSON array"},
      {"Start", "not json", "must be a JSON array"},
      {"Start", "[", "must be a JSON array"},
      {"Stop", "\"x\"", "must be a JSON array"},
  };
  for (const auto& c : cases) {
    // A fresh Rig for each case keeps one refused call from changing what the next case sees.
    Rig r;
    // The state is serialised before the call so any change a refused call made would show in the
    // comparison below.
    const std::string before = stateJson(r.app.stateNow());
    auto res = dispatchCall(r.app, c.method, c.args);
    EXPECT_FALSE(res.ok) << c.method << " " << c.args;
    EXPECT_NE(res.error.find(c.error), std::string::npos) << c.method << " " << c.args << ": " << res.error;
    // A refused call carries its message in error and leaves json empty.
    EXPECT_TRUE(res.json.empty());
    EXPECT_EQ(stateJson(r.app.stateNow()), before) << c.method << " " << c.args;
    // Refusal must also reach no window operation, no dialog and no shell call.
    EXPECT_TRUE(r.ops.postsNow().empty()) << c.method << " " << c.args;
    EXPECT_TRUE(r.shell.askedNow().empty()) << c.method << " " << c.args;
    EXPECT_TRUE(r.shell.callsNow().empty()) << c.method << " " << c.args;
  }
}

TEST(Dispatch, AFloodOfBadCallsLeavesOnlyAFewLogLines) {
  Rig r;
  // Five hundred identical bad calls with a newline in the name exercise both the log's rate limit
  // and its escaping.
  for (int i = 0; i < 500; ++i) dispatchCall(r.app, "Bogus\nline", "[]");
  const std::string log = fake::readFile(logPath());
  // However many bad calls arrive, at most five "bad call" lines reach the log.
  EXPECT_LE(fake::countOf(log, "bad call"), 5u);
  // The page's text never breaks a log line apart.
  EXPECT_EQ(fake::countOf(log, "Bogus\nline"), 0u);
}

}  // namespace
}  // namespace dp
