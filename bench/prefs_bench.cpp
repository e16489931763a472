// The cost of one save (written, flushed to the disk and renamed into place)
// and of reading the largest file the program reads (1 MiB, nearly all of it
// an unknown member). A save runs on every setter call; no target beyond
// "not felt": the page does not wait for it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "timer/pomodoro.h"
#include "timer/prefs.h"
#include "unit/testenv.h"

namespace {

using namespace dp;

void BM_Save(benchmark::State& st) {
  dptest::ScopedLocalAppData env;
  pomodoro m;
  for (auto _ : st) m.save();
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

void BM_DecodeLargest(benchmark::State& st) {
  const std::string head = R"({"workMin":40,"other":[)";
  std::string doc = head;
  while (doc.size() + 16 < kMaxPrefsBytes) doc += "1e400,\"x\",{},";
  doc += "0]}";
  for (auto _ : st) {
    prefs p;
    benchmark::DoNotOptimize(decodePrefs(doc, p));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}
BENCHMARK(BM_DecodeLargest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
