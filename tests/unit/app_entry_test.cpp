// The program's entry: the window options it hands the shell, and how a
// failed start ends the process.
#include <gtest/gtest.h>

#include <cstdio>

#include "app_fakes.h"
#include "app/native_ops.h"
#include "app/globals.h"
#include "app/login_start.h"
#include "app/tray.h"
#include "testenv.h"

namespace dp {

namespace {

// The preferences file is in place before the program's globals are built,
// as at a real start: this object is built before every object of default
// priority (the model among them), in whatever order the files are linked.
struct PrefsBeforeTheModel {
  PrefsBeforeTheModel() {
    const std::filesystem::path dir = dptest::makeTempDir("dp-entry");
    dptest::setEnv("LOCALAPPDATA", dir.string());
    std::FILE* f = std::fopen((dir / "duskpane-prefs.json").string().c_str(), "wb");
    if (!f) return;
    std::fputs(R"({"cardW":420,"cardH":500})", f);
    std::fclose(f);
  }
};
__attribute__((init_priority(101))) PrefsBeforeTheModel prefsBeforeTheModel;

WindowOptions seen;
std::string runError;

class EntryShell : public fake::Shell {
 public:
  std::string run(const WindowOptions& opts) override {
    seen = opts;
    // A page call through the options' own dispatcher reaches the App.
    const CallResult r = opts.dispatch("GetState", "[]");
    callOk = r.ok && r.json.find("\"phase\":\"idle\"") != std::string::npos;
    return runError;
  }
  static inline bool callOk = false;
};
}  // namespace

std::unique_ptr<WindowShell> makeShell() { return std::make_unique<EntryShell>(); }

// The entry asks for the native side of the platform; these tests run with
// the neutral one.
NativeOps& platformNativeOps() {
  static NeutralNativeOps ops;
  return ops;
}

// Nor do they touch the user's session start or notification area.
LoginStart& platformLoginStart() {
  struct Off : LoginStart {
    LoginStartStatus status() override { return {}; }
    bool set(bool) override { return false; }
    void followExecutable() override {}
  };
  static Off off;
  return off;
}
Tray* platformTray() { return nullptr; }

}  // namespace dp

#define main duskpaneMain
#include "app/main.cpp"
#undef main

namespace dp {
namespace {

TEST(Entry, HandsTheShellTheCardWindowOptions) {
  fake::useTempCacheDir();
  runError.clear();
  EXPECT_EQ(duskpaneMain(0, nullptr), 0);
  EXPECT_EQ(seen.title, "DuskPane");
  // The size the file holds, not the default 300 x 330.
  EXPECT_EQ(seen.width, 420);
  EXPECT_EQ(seen.height, 500);
  EXPECT_EQ(std::make_pair(seen.minWidth, seen.minHeight), std::make_pair(260, 150));
  EXPECT_EQ(std::make_pair(seen.maxWidth, seen.maxHeight), std::make_pair(700, 700));
  EXPECT_TRUE(seen.frameless);
  EXPECT_TRUE(seen.alwaysOnTop);
  EXPECT_FALSE(seen.resizable);
  EXPECT_FALSE(seen.startHidden);
  EXPECT_TRUE(seen.darkTheme);
  EXPECT_EQ(std::vector<int>({seen.bgR, seen.bgG, seen.bgB, seen.bgA}), std::vector<int>({27, 29, 26, 255}));
  const std::string suffix = ".single-instance";
  ASSERT_GT(seen.singleInstanceId.size(), suffix.size());
  EXPECT_EQ(seen.singleInstanceId.substr(seen.singleInstanceId.size() - suffix.size()), suffix);
  EXPECT_TRUE(seen.onStartup && seen.onShutdown && seen.onSecondInstance && seen.dispatch);
  EXPECT_TRUE(EntryShell::callOk);
}

TEST(Entry, AFailedStartIsLoggedReportedAndEndsWithStatusOne) {
  fake::useTempCacheDir();
  runError = "WebView2 runtime not installed";
  testing::internal::CaptureStderr();
  const int status = duskpaneMain(0, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "Error: WebView2 runtime not installed\n");
  EXPECT_EQ(fake::countOf(fake::readFile(logPath()), "fatal: WebView2 runtime not installed"), 1u);
}

}  // namespace
}  // namespace dp
