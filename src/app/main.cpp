// The program's entry: the card window's options, the one App, and the shell
// that hosts the page, which blocks here until the program quits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dispatch.h"
#include "app/native_ops.h"
#include "app/app.h"
#include "app/globals.h"
#include "app/login_start.h"
#include "app/tray.h"
#include "app/session.h"
#ifdef _WIN32
#include "app/self_test.h"
#endif
#include "app/test_minute.h"
#include "base/log.h"
#include "base/stdout_text.h"
#include "timer/history.h"
#include "timer/history_csv.h"
#include "dp_version.h"
#include "shell/shell.h"
#ifdef DP_X11
#include "x11/threads.h"
#endif

namespace {

constexpr const char* kSingleInstanceId = "com.duskpane.card.single-instance";
constexpr int kMinW = 260, kMinH = 150;
constexpr int kMaxW = 700, kMaxH = 700;

}  // namespace

int main(int argc, char** argv) {
  using namespace dp;
#ifdef DP_X11
  // Before any other Xlib call of any thread: the toolkit's, the
  // controller's and the shared connection's calls overlap from here on.
  x11::initThreads();
#endif
  // Asked for the version or the history, the program answers and ends: no
  // window, no hand-over to a card that is already running.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return writeStdout("DuskPane " DP_VERSION "\n") ? 0 : 1;
    // The history as CSV, read as the card reads it; the file is left as it is.
    if (std::strcmp(argv[i], "--export-history") == 0) {
      FocusHistory history;
      return writeStdout(historyCsv(history)) ? 0 : 1;
    }
  }
  logf("DuskPane %s", DP_VERSION);
#ifdef DP_X11
  logDesktopSession();
#endif
#ifdef DP_TEST_MINUTE
  const long long testFactor = applyTestMinute(pomo, argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  std::unique_ptr<WindowShell> shell = makeShell();
#ifdef _WIN32
  SelfTestOps selfTestOps(platformNativeOps());
  NativeOps& ops = selfTestRun() ? static_cast<NativeOps&>(selfTestOps) : platformNativeOps();
#else
  NativeOps& ops = platformNativeOps();
#endif
  App app(pomo, ops, shell.get());
#ifdef DP_TEST_MINUTE
  app.idleScale = testFactor;
#endif
  // The session's start, as the entry below writes it: the word alone, so
  // nothing else on a command line reads as it. It can only ask for what the
  // user's own setting allows, and only in the instance it starts: a launch
  // handed over to a running card shows that card.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kAtLoginArgument) == 0) app.atLogin = true;
  }
  // A program moved since the entry was written would not be found at the
  // next login: the entry follows it.
  platformLoginStart().followExecutable();
  app.loginStart = &platformLoginStart();
  app.tray = platformTray();

  std::int64_t w = 0, h = 0;
  pomo.cardSize(w, h);

  WindowOptions opts;
  opts.title = "DuskPane";
  opts.width = static_cast<int>(w);
  opts.height = static_cast<int>(h);
  opts.minWidth = kMinW;
  opts.minHeight = kMinH;
  opts.maxWidth = kMaxW;
  opts.maxHeight = kMaxH;
  opts.resizable = false;
  opts.frameless = true;
  opts.alwaysOnTop = true;
  opts.startHidden = false;
  opts.bgR = 27;
  opts.bgG = 29;
  opts.bgB = 26;
  opts.bgA = 255;
  opts.darkTheme = true;
  opts.singleInstanceId = kSingleInstanceId;
  opts.onStartup = [&app](WindowShell& s) { app.startup(s); };
  opts.onShutdown = [&app](WindowShell&) { app.shutdown(); };
  opts.onSecondInstance = [&app](const std::vector<std::string>&, const std::string&) {
    app.onSecondInstance();
  };
  opts.dispatch = [&app](const std::string& method, const std::string& args) {
    return dispatchCall(app, method, args);
  };

  const std::string err = shell->run(opts);
  if (!err.empty()) {
    logf("fatal: %s", err.c_str());
    std::fprintf(stderr, "Error: %s\n", err.c_str());
    std::fflush(stderr);
  }
  // The controller thread calls back into the App and the model: it ends
  // here, after shutdown's hide, before either goes. One stuck in a hung
  // window cannot be joined; then nothing is torn down under it.
  // A start that failed must not look like success to whoever launched it.
  if (!ops.stopNativeLoop()) std::_Exit(err.empty() ? 0 : 1);
  return err.empty() ? 0 : 1;
}
