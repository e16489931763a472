// Many page calls at once while the tick runs and the controller pushes the
// state: run under ThreadSanitizer, this is the race check of the App.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/state.h"
#include "app_fakes.h"
#include "app/dispatch.h"

namespace dp {
namespace {

using namespace std::chrono_literals;

TEST(Stress, BoundMethodsTickAndControllerTogether) {
  fake::Rig r(false);
  r.app.timing.tick = 1ms;
  r.app.timing.borderRepeats = 5;
  r.app.timing.borderRepeat = 1ms;
  r.ops.list = {{"42", "Editor", ""}, {"43", "Notes", ""}};
  r.app.startup(r.shell);

  const std::vector<std::pair<const char*, const char*>> calls = {
      {"GetState", "[]"},
      {"Start", "[]"},
      {"Pause", "[]"},
      {"Stop", "[]"},
      {"SetWorkMinutes", "[30]"},
      {"SetBreakMinutes", "[3]"},
      {"SetAutoFocus", "[true]"},
      {"SetLiftOnBreak", "[false]"},
      {"SetSound", R"(["rain"])"},
      {"SetSound", R"(["none"])"},
      {"SetSoundVolume", "[0.4]"},
      {"SetMuteToasts", "[true]"},
      {"PickWindow", "[]"},
      {"SelectWindows", R"([["42","x"]])"},
      {"CancelPick", "[]"},
      {"FocusTarget", "[0]"},
      {"ClearTargets", "[]"},
      {"SetSettingsOpen", "[true]"},
      {"SetSettingsOpen", "[false]"},
      {"GrowCompact", "[20]"},
      {"SetCardSize", "[420,380]"},
      {"SetWorkMinutes", "[12.6]"},
      {"Nope", "[]"},
  };
  constexpr int kWorkers = 6;
  constexpr int kCallsEach = 120;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const auto& [m, a] =
            calls[(static_cast<std::size_t>(i) * 7 + static_cast<std::size_t>(t) * 5) % calls.size()];
        const CallResult res = dispatchCall(r.app, m, a);
        const bool bad = std::string(m) == "Nope" || std::string(a) == "[12.6]";
        if (res.ok == bad) ++failures;
      }
    });
  }
  // The controller thread: the overlay and the kept list change under the
  // page's feet, and it pushes the state itself.
  std::atomic<bool> done{false};
  std::thread controller([&] {
    for (int i = 0; !done.load(); ++i) {
      r.ops.smoke = (i % 2) == 0;
      r.ops.setTargets(i % 3 == 0 ? std::vector<hwnd_t>{} : std::vector<hwnd_t>{0x20, 0x30});
      emitNow();
      r.clock.advance(7min);
      r.app.onSecondInstance();
      std::this_thread::sleep_for(1ms);
    }
  });
  for (auto& w : workers) w.join();
  done = true;
  controller.join();
  r.app.shutdown();

  EXPECT_EQ(failures.load(), 0);
  // Whatever happened, every pushed state is a whole record: as many keys as
  // the record the App makes now.
  const std::size_t whole = nlohmann::json::parse(stateJson(r.app.stateNow())).size();
  EXPECT_GE(whole, 25u);
  for (const auto& e : r.shell.eventsNow()) {
    if (e.name != "state") continue;
    auto j = nlohmann::json::parse(e.payload);
    EXPECT_EQ(j.size(), whole);
  }
}

}  // namespace
}  // namespace dp
