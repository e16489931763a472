// The picker's cost on X11, per window: the whole listing over N windows of
// another "process" (each with a title and a usual set of icon sizes), the
// same over windows that publish no icon of their own (openbox then puts its
// default one on them), the client list the listing starts from, and the
// icon conversion alone.
// Needs a display with a window manager:
//   tests/linux/with-x.sh <build>/bench/x11_picker_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "picker/net_wm_icon.h"
#include "picker/windowlist.h"
#include "x11/xdisplay.h"

namespace {

// 16, 32, 48 and 64: what a toolkit application usually publishes.
std::vector<unsigned long> usualIcon() {
  std::vector<unsigned long> v;
  for (unsigned long s : {16ul, 32ul, 48ul, 64ul}) {
    v.push_back(s);
    v.push_back(s);
    for (unsigned long i = 0; i < s * s; ++i) v.push_back(0xFF000000ul | (i * 2654435761ul & 0xFFFFFFul));
  }
  return v;
}

class Desk {
 public:
  Desk(int n, bool icons) {
    if (!c_) return;
    ::Display* d = c_.get();
    const std::vector<unsigned long> icon = usualIcon();
    const long pid = static_cast<long>(getppid());
    for (int i = 0; i < n; ++i) {
      Window w = XCreateSimpleWindow(d, c_.root(), 10 + i * 7, 10 + i * 5, 200, 120, 0, 0, 0);
      const std::string title = "Bench window " + std::to_string(i);
      XChangeProperty(d, w, c_.atom("_NET_WM_NAME"), c_.atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
      XChangeProperty(d, w, c_.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
      if (icons) {
        XChangeProperty(d, w, c_.atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
      }
      XMapWindow(d, w);
      wins_.push_back(w);
    }
    XSync(d, False);
    // Until the window manager has taken them all on.
    for (int t = 0; t < 500 && managed() < wins_.size(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Desk() {
    for (Window w : wins_) XDestroyWindow(c_.get(), w);
    if (c_) XSync(c_.get(), False);
  }
  std::size_t managed() {
    std::size_t k = 0;
    for (Window x : dp::x11::clientList(c_.get(), true))
      for (Window w : wins_) k += x == w;
    return k;
  }
  bool ok() { return c_ && managed() == wins_.size(); }

 private:
  dp::x11::Connection c_;
  std::vector<Window> wins_;
};

void perWindow(benchmark::State& st, std::size_t listed) {
  st.counters["listed"] = static_cast<double>(listed);
  // Wall time per listed window (what the person opening the picker waits).
  if (listed) st.counters["per_window"] = benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ListWindows(benchmark::State& st) {
  Desk desk(static_cast<int>(st.range(0)), st.range(1) != 0);
  if (!desk.ok()) {
    st.SkipWithError("no display with a window manager");
    return;
  }
  std::size_t listed = 0;
  for (auto _ : st) listed = dp::listWindows().size();
  perWindow(st, listed);
}
BENCHMARK(BM_ListWindows)->ArgNames({"windows", "icons"})->Args({1, 1})->Args({10, 1})->Args({50, 1})->Args({50, 0})->UseRealTime()->Unit(benchmark::kMicrosecond);

// What the listing starts from and cannot do without.
void BM_ClientList(benchmark::State& st) {
  Desk desk(static_cast<int>(st.range(0)), false);
  dp::x11::Connection c;
  if (!desk.ok() || !c) {
    st.SkipWithError("no display with a window manager");
    return;
  }
  for (auto _ : st) benchmark::DoNotOptimize(dp::x11::clientList(c.get(), true));
}
BENCHMARK(BM_ClientList)->ArgName("windows")->Arg(50)->Unit(benchmark::kMicrosecond);

// Choosing, scaling and encoding one icon, without the server.
void BM_IconToDataURL(benchmark::State& st) {
  const std::vector<unsigned long> icon = usualIcon();
  for (auto _ : st) benchmark::DoNotOptimize(dp::netWmIconDataURL(icon));
}
BENCHMARK(BM_IconToDataURL)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
