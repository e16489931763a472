// A small program around the WebView2 shell for its tests, standing in for
// the card's App: GetState, Start (which pushes a state event) and Quit.
// Start-up writes "startup" and shut-down writes "shutdown" into the file
// "wv2devhost.txt" in LOCALAPPDATA, so tests can see both ran. Slow(ms)
// sleeps and then notes "slow-done", or "slow-after-teardown" when it finds
// the program already torn down (main returned from run and destroyed what
// the calls use), which must never happen.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.h"
#include "shell/shell.h"

namespace {

std::atomic<dp::WindowShell*> g_shell{nullptr};
std::atomic<bool> g_running{false};

void note(const char* what) {
  std::string path = dp::localCacheDir() + "\\wv2devhost.txt";
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

// What the real App is to its bound methods: gone once run returns.
std::atomic<bool> g_appAlive{true};
std::atomic<bool> g_slowCalled{false};

std::string state() { return g_running ? R"({"phase":"work"})" : R"({"phase":"idle"})"; }

}  // namespace

int main() {
  auto shell = dp::makeShell();
  dp::WindowOptions o;
  o.singleInstanceId = "app.duskpane.devhost.single-instance";
  o.onStartup = [](dp::WindowShell& s) {
    g_shell = &s;
    note("startup");
  };
  o.onShutdown = [](dp::WindowShell&) { note("shutdown"); };
  o.onSecondInstance = [](const std::vector<std::string>&, const std::string&) {
    note("second-instance");
    if (auto* s = g_shell.load()) {
      s->unminimise();
      s->show();
    }
  };
  o.dispatch = [](const std::string& method, const std::string& args) -> dp::CallResult {
    if (method == "GetState") {
      if (args != "[]") return {false, "", "GetState takes no arguments"};
      return {true, state(), ""};
    }
    if (method == "Start") {
      g_running = true;
      if (auto* s = g_shell.load()) s->emit("state", state());
      return {true, state(), ""};
    }
    if (method == "Slow") {
      g_slowCalled = true;
      int ms = std::atoi(args.c_str() + (args.size() > 1 ? 1 : 0));
      Sleep(static_cast<DWORD>(ms));
      note(g_appAlive ? "slow-done" : "slow-after-teardown");
      return {true, "null", ""};
    }
    if (method == "Quit") {
      if (auto* s = g_shell.load()) s->quit();
      return {true, "null", ""};
    }
    return {false, "", "no such method: " + method};
  };
  std::string err = shell->run(o);
  // Tear down as main does, then linger as a program does in its own
  // destructors: a call still running would now touch what is gone.
  g_appAlive = false;
  note("run-returned");
  if (g_slowCalled) Sleep(5000);
  if (!err.empty()) {
    dp::logf("fatal: %s", err.c_str());
    std::fprintf(stderr, "Error: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
