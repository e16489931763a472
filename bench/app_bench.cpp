// The cost of one quiet tick (nothing changed, no event sent) and of
// assembling the state with 0, 1 and 5 kept windows, over the fake shell and
// native side. Target: a quiet tick well under 50 µs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "unit/app_fakes.h"

namespace {

using namespace dp;

void BM_QuietTick(benchmark::State& st) {
  fake::Rig r;
  r.model.setAutoFocus(false);
  r.ops.setTargets({0x20});
  r.ops.setTitle(0x20, "Editor");
  r.app.tick();  // the first beat sends and records the first readings
  r.app.tick();
  const auto prefs = std::filesystem::path(fake::useTempCacheDir()) / "duskpane-prefs.json";
  std::filesystem::remove(prefs);
  const auto eventsBefore = r.shell.eventsNow().size();
  for (auto _ : st) r.app.tick();
  st.counters["events"] = static_cast<double>(r.shell.eventsNow().size() - eventsBefore);
  st.counters["prefsWritten"] = std::filesystem::exists(prefs) ? 1 : 0;
}
BENCHMARK(BM_QuietTick);

void BM_QuietTickRunning(benchmark::State& st) {
  fake::Rig r;
  r.model.setAutoFocus(false);
  r.app.Start();
  r.app.tick();
  const auto eventsBefore = r.shell.eventsNow().size();
  for (auto _ : st) r.app.tick();  // the fake clock stands still: no second passes
  st.counters["events"] = static_cast<double>(r.shell.eventsNow().size() - eventsBefore);
}
BENCHMARK(BM_QuietTickRunning);

void BM_StateNow(benchmark::State& st) {
  fake::Rig r;
  std::vector<hwnd_t> kept;
  for (int i = 0; i < st.range(0); ++i) {
    kept.push_back(0x100 + static_cast<hwnd_t>(i));
    r.ops.setTitle(kept.back(), "Window title number " + std::to_string(i));
  }
  r.ops.setTargets(kept);
  for (auto _ : st) benchmark::DoNotOptimize(r.app.stateNow());
}
BENCHMARK(BM_StateNow)->Arg(0)->Arg(1)->Arg(5);

}  // namespace

BENCHMARK_MAIN();
