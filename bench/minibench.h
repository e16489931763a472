#pragma once
// A small timing harness for the benchmarks that run under Wine, where no
// Google Benchmark build is at hand. It prints one line per case:
//   name  iterations  ns/op
// Figures only: nothing here passes or fails.
#include <chrono>
#include <cstdio>
#include <string>

namespace minibench {

template <class F>
double run(const std::string& name, F&& body, double minSeconds = 0.3) {
  using clk = std::chrono::steady_clock;
  long iters = 1;
  for (;;) {
    auto t0 = clk::now();
    for (long i = 0; i < iters; ++i) body();
    double secs = std::chrono::duration<double>(clk::now() - t0).count();
    if (secs >= minSeconds || iters >= (1L << 30)) {
      double ns = secs * 1e9 / static_cast<double>(iters);
      std::printf("%-48s %10ld %14.1f ns/op\n", name.c_str(), iters, ns);
      std::fflush(stdout);
      return ns;
    }
    iters *= (secs < minSeconds / 10) ? 10 : 2;
  }
}

}  // namespace minibench
