// What a real Windows desktop does to the WebView2 host and the fake runtime
// plays here: focus and activation, the end of a session, a failing set-up,
// a browser process that ends, a hanging renderer, a slow call at quit, the
// self-test, and finding the runtime where the platform puts it.
#include "win/webview2_fixture.h"

using namespace wv2test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Env = std::vector<std::pair<std::wstring, std::wstring>>;

// The same key as in the toast registry tests. These tests read ToastEnabled there to watch the
// child mute and restore banners from outside.
constexpr wchar_t kToastKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";

// The test host, used when a test reads the notes it writes to wv2devhost.txt instead of running
// the product executable.
fs::path devHostExe() { return toolsDir() / "wv2devhost.exe"; }

// Counts the Controller.MoveFocus records with reason 0. Tests compare the count before and after
// one message, so only the difference matters.
std::size_t focusMoves(const std::vector<json>& rec) {
  std::size_t n = 0;
  for (const auto& r : rec)
    if (r["call"] == "Controller.MoveFocus" && r["reason"] == 0) ++n;
  return n;
}

// The text of the Yes/No box the child shows, after answering No.
std::string answerNo(const Child& child) {
  HWND box = nullptr;
  // Waits up to 20 s for a dialog of the child that has a No button and a caption. This way the
  // box is fully built before its text is read.
  bool found = waitFor(
      [&] {
        // #32770 is the standard dialog window class. The assignment inside the lambda keeps the
        // last handle found for use after the wait.
        return (box = windowOf(child.pid(), L"#32770")) != nullptr && GetDlgItem(box, IDNO) != nullptr &&
               GetWindowTextLengthW(box) > 0;
      },
      20000);
  // Returned as text rather than failing, so the caller's search of the text reports what it got.
  if (!found) return "<no box>";
  std::string text;
  EnumChildWindows(
      box,
      [](HWND h, LPARAM lp) -> BOOL {
        wchar_t cls[32] = L"", t[1024] = L"";
        GetClassNameW(h, cls, 32);
        if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(h, t, 1024) > 0)
          *reinterpret_cast<std::string*>(lp) += fs::path(t).string() + " ";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  // Posted, not sent, so the test does not wait on the child's dialog loop. The box then closes as
  // if No were clicked, and the child goes on to exit.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
  return text;
}

// RRF_RT_REG_DWORD makes RegGetValueW fail for any other type, so out can be relied on only when
// this returns true.
bool readDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD& out) {
  DWORD size = sizeof out, type = 0;
  return RegGetValueW(root, key, name, RRF_RT_REG_DWORD, &type, &out, &size) == ERROR_SUCCESS;
}

// A visible top-level window owned by another thread that runs its own message loop, for the
// session test to select. The constructor waits until the thread has created it. The destructor
// posts WM_QUIT to that thread and joins it.
struct KeptWindow {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  std::thread t;
  KeptWindow() {
    // ready lives on the constructor's stack. The wait below keeps it alive until the thread sets
    // it, and the thread does not touch it after that.
    std::atomic<bool> ready{false};
    t = std::thread([this, &ready] {
      tid = GetCurrentThreadId();
      hwnd = CreateWindowExW(0, L"STATIC", L"kept by the session test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
      ready = true;
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      // A window can only be destroyed by the thread that created it, so it is destroyed here,
      // once the loop has ended.
      if (hwnd) DestroyWindow(hwnd);
    });
    while (!ready) Sleep(10);
  }
  ~KeptWindow() {
    // tid is written before ready is set, so it is valid here. WM_QUIT ends the thread's
    // GetMessageW loop.
    PostThreadMessageW(tid, WM_QUIT, 0, 0);
    t.join();
  }
};

class Desktop : public WebView2Host {
 protected:
  // The card of `child`, once its page is open.
  HWND startCard(Child& child) {
    HWND card = nullptr;
    // Two waits: first up to 30 s for the child's card window, then up to 20 s for the first
    // WebView.Navigate in the fake's record. If either times out, nullptr goes back for the caller
    // to assert on.
    if (!waitFor([&] { return (card = windowOf(child.pid(), L"DuskPane.Card")) != nullptr; }, 30000)) return nullptr;
    if (!waitFor([&] { return first(record(), "WebView.Navigate") != nullptr; }, 20000)) return nullptr;
    return card;
  }
};

// The banner switch set to `value` for one test, and put back as it was.
class ToastEnabledFor {
 public:
  // Creates the key if needed, remembers the current DWORD if there is one, then writes the
  // requested value. If the key cannot be opened, k_ stays null and ok() reports it.
  explicit ToastEnabledFor(DWORD value) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kToastKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k_, nullptr) !=
        ERROR_SUCCESS)
      return;
    // Read before the write, so the destructor can tell an earlier value from none.
    had_ = readDword(HKEY_CURRENT_USER, kToastKey, L"ToastEnabled", old_);
    RegSetValueExW(k_, L"ToastEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  // Puts back the remembered DWORD, or deletes the value if none was there, leaving the hive as it
  // was before the test.
  ~ToastEnabledFor() {
    if (!k_) return;
    if (had_)
      RegSetValueExW(k_, L"ToastEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    else
      RegDeleteValueW(k_, L"ToastEnabled");
    RegCloseKey(k_);
  }
  // Not copyable: a copy would close the same key handle again and restore the value twice.
  ToastEnabledFor(const ToastEnabledFor&) = delete;
  ToastEnabledFor& operator=(const ToastEnabledFor&) = delete;
  bool ok() const { return k_ != nullptr; }

 private:
  HKEY k_ = nullptr;
  bool had_ = false;
  DWORD old_ = 0;
};

TEST_F(Desktop, KeyboardFocusEntersThePageAtStartAndWheneverTheCardIsActivated) {
  installRuntime();
  Child child(hostExe(), env("idle"));
  ASSERT_TRUE(child.started());
  HWND card = nullptr;
  ASSERT_TRUE(waitFor([&] { return (card = windowOf(child.pid(), L"DuskPane.Card")) && IsWindowVisible(card); },
                      30000));
  // The first move must come with no message from the test, as soon as the controller exists.
  ASSERT_TRUE(waitFor([&] { return focusMoves(record()) >= 1; }, 20000)) << "no focus once the controller exists";

  // Each activation or focus gain moves it again; losing activation does not.
  const struct {
    UINT msg;
    WPARAM wp;
    bool moves;
  } steps[] = {
      {WM_ACTIVATE, WA_ACTIVE, true},
      {WM_ACTIVATE, WA_CLICKACTIVE, true},
      {WM_SETFOCUS, 0, true},
      {WM_ACTIVATE, WA_INACTIVE, false},
  };
  // Activated while the focus is elsewhere: moved into the page once, not
  // again through the default's SetFocus and its WM_SETFOCUS.
  ASSERT_TRUE(fakeCommand(child.pid(), kFakeVersion, WM_APP + 2));
  // Waits until the page has reported a blur, so the WM_ACTIVATE below finds the focus outside the
  // page.
  ASSERT_TRUE(waitFor([&] { return first(record(), "page.blur") != nullptr; }, 10000));
  {
    std::size_t before = focusMoves(record());
    DWORD_PTR res = 0;
    // SendMessageTimeoutW returns only after the card has handled the message, and the count is
    // read right after. SMTO_ABORTIFHUNG and 10 s keep a hung card from stalling the test.
    ASSERT_TRUE(SendMessageTimeoutW(card, WM_ACTIVATE, WA_ACTIVE, 0, SMTO_ABORTIFHUNG, 10000, &res));
    EXPECT_EQ(focusMoves(record()), before + 1) << "activated without the focus";
  }
  // Each step is measured against the count just before it, so a deactivation that moved the focus
  // would show up as one extra move.
  for (const auto& s : steps) {
    std::size_t before = focusMoves(record());
    DWORD_PTR res = 0;
    ASSERT_TRUE(SendMessageTimeoutW(card, s.msg, s.wp, 0, SMTO_ABORTIFHUNG, 10000, &res));
    EXPECT_EQ(focusMoves(record()), before + (s.moves ? 1 : 0)) << "message " << s.msg << " wParam " << s.wp;
  }
  // WM_CLOSE is the normal way out, and exit code 0 shows the card shut down cleanly.
  PostMessageW(card, WM_CLOSE, 0, 0);
  Outcome run = child.wait(20000);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
}

TEST_F(Desktop, EndOfSessionRunsTheShutdownBeforeWindowsEndsTheProcess) {
  // Skipped unless the product executable is under test, since the checks below read its banner
  // hold and its preferences file.
  if (!isProduct()) GTEST_SKIP() << "needs duskpane.exe";
  installRuntime();
  // Banners on, one window of ours to keep: selecting it dims and mutes.
  ToastEnabledFor toast(1);
  // If the key could not be opened, nothing was set, and the mute check below would prove nothing.
  ASSERT_TRUE(toast.ok());
  // A window to keep, on a thread that answers its messages (activating the
  // card deactivates it, which waits for its thread).
  KeptWindow keeper;
  HWND kept = keeper.hwnd;
  ASSERT_NE(kept, nullptr);

  // First the question (answered yes), then a session that does not end after all.
  const struct {
    const char* name;
    bool ends;
  } cases[] = {{"cancelled", false}, {"ends", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed for each case, so record() reads only this child's calls.
    fs::remove(root_ / "fake.log");
    // A one-call script for the fake: SelectWindows with the kept window's handle as a decimal
    // string, inside an array that is itself inside args.
    std::string calls = json::array({{{"id", 1}, {"method", "SelectWindows"},
                                      {"args", json::array({json::array({std::to_string(
                                                   reinterpret_cast<std::uintptr_t>(kept))})})}}})
                            .dump();
    Child child(hostExe(), env("calls", {{L"DP_FAKE_WV2_CALLS", wide(calls)}}));
    ASSERT_TRUE(child.started());
    HWND card = nullptr;
    // With no card, the child is collected with a zero wait, and its stderr and log go into the
    // failure message.
    if (!waitFor([&] { return (card = windowOf(child.pid(), L"DuskPane.Card")) != nullptr; }, 30000)) {
      Outcome run = child.wait(0);
      FAIL() << "no card; exit " << run.exitCode << ": " << run.err << readFile(root_ / "local" / "duskpane.log");
    }
    DWORD v = 1;
    // Polls until the child has set ToastEnabled to 0. Both the read and the value must succeed,
    // so a missing value never looks muted.
    ASSERT_TRUE(waitFor([&] { return readDword(HKEY_CURRENT_USER, kToastKey, L"ToastEnabled", v) && v == 0; }, 30000))
        << "banners were never muted";

    DWORD_PTR allow = 0;
    // WM_QUERYENDSESSION's reply lands in allow, and it must be TRUE.
    ASSERT_TRUE(SendMessageTimeoutW(card, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &allow));
    EXPECT_EQ(allow, static_cast<DWORD_PTR>(TRUE)) << "the card must not hold up the end of the session";
    DWORD_PTR res = 0;
    // wParam TRUE tells the card the session really ends, FALSE that it was cancelled. The longer
    // 15 s gives the shutdown time to run inside the handler.
    ASSERT_TRUE(SendMessageTimeoutW(card, WM_ENDSESSION, c.ends ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                    15000, &res));
    // When cancelled, the card keeps running and the banners stay muted. A normal close must then
    // still exit with 0.
    if (!c.ends) {
      EXPECT_TRUE(IsWindow(card)) << "a cancelled end of session changes nothing";
      EXPECT_TRUE(readDword(HKEY_CURRENT_USER, kToastKey, L"ToastEnabled", v) && v == 0);
      PostMessageW(card, WM_CLOSE, 0, 0);
      Outcome run = child.wait(20000);
      EXPECT_EQ(run.exitCode, 0u) << run.err;
      continue;
    }
    // Windows may end the process the moment the message returns.
    TerminateProcess(child.process(), 77);
    // The process was ended right after the handler returned, so everything checked below must
    // have happened inside the WM_ENDSESSION handler itself.
    child.wait(10000);
    ASSERT_TRUE(readDword(HKEY_CURRENT_USER, kToastKey, L"ToastEnabled", v));
    EXPECT_EQ(v, 1u) << "banners given back before the message returned";
    // Parsed with exceptions off. A missing or broken file yields a discarded value, which fails
    // the assertion below.
    json prefs = json::parse(readFile(root_ / "local" / "duskpane-prefs.json"), nullptr, false);
    ASSERT_FALSE(prefs.is_discarded());
    // toastHeld defaults to true when absent, so only a file that says false passes.
    EXPECT_EQ(prefs.value("toastHeld", true), false) << prefs.dump();
  }
}

TEST_F(Desktop, AFailedSetUpStepEndsTheRunNamingTheStepAndCode) {
  installRuntime();
  // Every set-up call the host makes on the fake, in the order they happen. Each case makes the
  // fake fail exactly one of them.
  const char* steps[] = {
      "Controller.get_CoreWebView2",
      "Controller.put_DefaultBackgroundColor",
      "Controller.put_Bounds",
      "WebView.get_Settings",
      "Settings.put_AreDefaultContextMenusEnabled",
      "Settings.put_AreDevToolsEnabled",
      "Settings.put_IsZoomControlEnabled",
      "Settings.put_IsStatusBarEnabled",
      "Settings.put_AreBrowserAcceleratorKeysEnabled",
      "Settings.put_IsPinchZoomEnabled",
      "Settings.put_IsSwipeNavigationEnabled",
      "WebView.add_NavigationStarting",
      "WebView.add_NewWindowRequested",
      "WebView.add_ProcessFailed",
      "WebView.add_WebMessageReceived",
      "WebView.AddWebResourceRequestedFilter",
      "WebView.add_WebResourceRequested",
      "WebView.AddScriptToExecuteOnDocumentCreated",
      "runtime script",
      "WebView.Navigate",
      "Controller.put_IsVisible",
  };
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    fs::remove(root_ / "fake.log");
    // DP_FAKE_WV2_FAIL names the step the fake is to fail.
    Child child(hostExe(), env("idle", {{L"DP_FAKE_WV2_FAIL", wide(step)}}));
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(30000);
    // finished is false when the 30 s wait ended with the child still running.
    ASSERT_TRUE(run.finished) << "a failed set-up left the card running";
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    // The stderr line must name both the step and the code the fake returned for it.
    EXPECT_NE(run.err.find(std::string("failed at ") + step + " (0x80004005)"), std::string::npos) << run.err;
    auto rec = record();
    ASSERT_NE(first(rec, "fail"), nullptr) << "the fake never failed it";
    // The fake's own record confirms which step it failed, so a pass cannot come from some other
    // failure.
    EXPECT_EQ((*first(rec, "fail"))["step"], step);
  }
}

TEST_F(Desktop, ControllerCreationIsRetriedUnlessTheRuntimeSaysInvalidState) {
  installRuntime();
  const struct {
    const char* fail;
    DWORD exitCode;
    std::size_t environments;
  } cases[] = {
      {"Environment.CreateCoreWebView2Controller", 0, 2},
      {"Environment.CreateCoreWebView2Controller=0x8007139F", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    fs::remove(root_ / "fake.log");
    // A bare step name leads to a retry: two environments and a normal quit. With =code appended,
    // the run ends with exit 1 after a single environment.
    Child child(hostExe(), env("quit", {{L"DP_FAKE_WV2_FAIL", wide(c.fail)}}));
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    auto rec = record();
    // Each attempt builds a new environment, so the number of environment creations is the number
    // of attempts.
    EXPECT_EQ(countOf(rec, "CreateWebViewEnvironmentWithOptionsInternal"), c.environments);
    if (c.exitCode) {
      // The returned code must appear in the error text.
      EXPECT_NE(run.err.find("0x8007139F"), std::string::npos) << run.err;
    }
  }
}

TEST_F(Desktop, ABrowserProcessThatEndsIsStartedAgainWithinABound) {
  installRuntime();
  const struct {
    int exits;
    DWORD exitCode;
    std::size_t environments;
  } cases[] = {
      {1, 0, 2},  // started again, the page loaded again, then a normal Quit
      {4, 1, 4},  // three restarts within the minute, the fourth end gives up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exits);
    fs::remove(root_ / "fake.log");
    // The host's notes from an earlier case are removed, so the shutdown check below reads only
    // this run's notes.
    fs::remove(root_ / "local" / "wv2devhost.txt");
    // DP_FAKE_WV2_CRASHES sets how many times the fake ends the browser process.
    Child child(hostExe(), env("browser-exit", {{L"DP_FAKE_WV2_CRASHES", std::to_wstring(c.exits)}}));
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    auto rec = record();
    EXPECT_EQ(countOf(rec, "CreateWebViewEnvironmentWithOptionsInternal"), c.environments);
    EXPECT_EQ(countOf(rec, "WebView.Navigate"), c.environments) << "each new web view opens the page";
    // The dead web view is closed before the new environment starts.
    std::size_t exited = indexOf(rec, "page.crash");
    ASSERT_LT(exited, rec.size());
    // Both start at rec.size() to mean not found. The scan keeps the first Controller.Close and
    // the first environment creation after the crash.
    std::size_t closed = rec.size(), second = rec.size();
    for (std::size_t i = exited; i < rec.size(); ++i) {
      if (closed == rec.size() && rec[i]["call"] == "Controller.Close") closed = i;
      if (second == rec.size() && rec[i]["call"] == "CreateWebViewEnvironmentWithOptionsInternal") second = i;
    }
    // Fails if the new environment comes before the close, or if no close appears at all.
    EXPECT_LT(closed, second);
    if (c.exitCode) {
      EXPECT_NE(run.err.find("keeps ending"), std::string::npos) << run.err;
      // A clean quit: the shutdown ran (the App gives banners back there).
      if (isProduct()) {
        EXPECT_TRUE(fs::exists(root_ / "local" / "duskpane-prefs.json"));
      } else {
        EXPECT_NE(readFile(root_ / "local" / "wv2devhost.txt").find("shutdown"), std::string::npos);
      }
    }
  }
}

TEST_F(Desktop, AHangingRendererIsReloadedOncePerEpisode) {
  installRuntime();
  Child child(hostExe(), env("unresponsive"));
  ASSERT_TRUE(child.started());
  Outcome run = child.wait(30000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  auto rec = record();
  // hang, hang, hang, the page speaks, hang, hang: one reload per episode.
  std::vector<std::string> seen;
  // Reduces the record to a sequence of hang, reload and page events. A page event is a message
  // the page posted that contains GetState.
  for (const auto& r : rec) {
    if (r["call"] == "page.crash") seen.push_back("hang");
    if (r["call"] == "WebView.Reload") seen.push_back("reload");
    if (r["call"] == "page.postMessage" && r["text"].get<std::string>().find("GetState") != std::string::npos)
      seen.push_back("page");
  }
  // After a reload, further hangs get no reload until the page is heard from. The next hang then
  // starts a new episode, which earns one reload.
  std::vector<std::string> want = {"hang", "reload", "hang", "hang", "page", "hang", "reload", "hang"};
  EXPECT_EQ(seen, want);
}

TEST_F(Desktop, ASlowCallAtQuitNeverOutlivesTheShell) {
  if (!fs::exists(devHostExe())) GTEST_SKIP() << "needs the test host";
  installRuntime();
  const struct {
    int slowMs;
    bool waitedFor;
  } cases[] = {
      {500, true},    // within the grace: finished before the shutdown
      {6000, false},  // beyond it: the process ends before the call can touch what is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slowMs);
    fs::remove(root_ / "local" / "wv2devhost.txt");
    // The script: a Slow call of slowMs, a 300 ms pause, then Quit. The quit therefore arrives
    // while the slow call is still running.
    std::string calls = json::array({{{"id", 1}, {"method", "Slow"}, {"args", json::array({c.slowMs})}},
                                     {{"wait", 300}},
                                     {{"id", 2}, {"method", "Quit"}, {"args", json::array()}}})
                            .dump();
    Child child(devHostExe(), env("calls", {{L"DP_FAKE_WV2_CALLS", wide(calls)}}));
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // Whatever the child was still doing when it ended has finished by now.
    Sleep(static_cast<DWORD>(c.slowMs));
    std::string notes = readFile(root_ / "local" / "wv2devhost.txt");
    // A slow-after-teardown note would mean the slow call ran on after the shutdown. It must never
    // appear.
    EXPECT_EQ(notes.find("slow-after-teardown"), std::string::npos) << notes;
    ASSERT_NE(notes.find("shutdown"), std::string::npos) << notes;
    if (c.waitedFor) {
      ASSERT_NE(notes.find("slow-done"), std::string::npos) << notes;
      // Within the grace period the slow call finishes first, so its note comes before the
      // shutdown note.
      EXPECT_LT(notes.find("slow-done"), notes.find("shutdown")) << "its change is in what the shutdown saves";
    }
  }
}

TEST_F(Desktop, SelfTestProvesTheCardAndSaysWhichStepFailed) {
  installRuntime();
  const struct {
    const char* name;
    Env more;
    DWORD exitCode;
    const char* line;
    bool background;
  } cases[] = {
      {"passes", {}, 0, "self-test ok: ", false},
      // A CI runner's console keeps the foreground: the page never has
      // document focus, the web view's own focus proves the keys reach it.
      {"not in the foreground", {{L"DP_FAKE_WV2_BACKGROUND", L"1"}}, 0, "self-test ok: ", true},
      {"no GotFocus", {{L"DP_FAKE_WV2_FAIL", L"Controller.GotFocus"}}, 1,
       "self-test failed: keyboard focus: the web view never reported GotFocus", false},
      {"a set-up step fails", {{L"DP_FAKE_WV2_FAIL", L"WebView.Navigate"}}, 1,
       "self-test failed: the web view's set-up failed at WebView.Navigate", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "fake.log");
    // A card already running must not take the self-test's place.
    Child other(hostExe(), env("idle", {{L"DP_FAKE_WV2_LOG", (root_ / "other.log").wstring()}}));
    ASSERT_TRUE(waitFor([&] { return windowOf(other.pid(), L"DuskPane.Card") != nullptr; }, 30000));
    // The full scenario with --self-test. The run must end on its own within 90 s.
    Child child(hostExe(), env("full", c.more), L"--self-test");
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(90000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err << readFile(root_ / "fake.log");
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    // The note about not being the foreground window must appear exactly in the case run with
    // DP_FAKE_WV2_BACKGROUND set.
    EXPECT_EQ(run.err.find("self-test: not the foreground window") != std::string::npos, c.background) << run.err;
    auto rec = record();
    // The parent window's extended style, as the fake recorded it when the controller was created.
    const json* parent = first(rec, "Environment.CreateCoreWebView2Controller");
    ASSERT_NE(parent, nullptr);
    auto ex = static_cast<DWORD>((*parent)["exStyle"].get<long long>());
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW) << "off the taskbar";
    EXPECT_FALSE(ex & WS_EX_APPWINDOW);
    if (c.exitCode == 0) {
      // Scripts run in the order they are added: the page half needs the runtime before it.
      const json* order = first(rec, "page.selfTestScript");
      ASSERT_NE(order, nullptr);
      EXPECT_TRUE((*order)["afterRuntime"].get<bool>());
      EXPECT_NE(first(rec, "Controller.MoveFocus"), nullptr);
      if (isProduct()) {
        EXPECT_TRUE(fs::exists(root_ / "local" / "DuskPane" / "SelfTest" / "duskpane-prefs.json"))
            << "the normal shutdown ran, in the self-test's own folder";
      }
    }
    // Closes the other card if it is still up and waits for it, so the next case starts without
    // one.
    if (HWND card = windowOf(other.pid(), L"DuskPane.Card")) PostMessageW(card, WM_CLOSE, 0, 0);
    other.wait(20000);
  }
}

// The self-test shares the machine with the user's card: it must not touch
// that card's preferences, its banner hold or its web view's data.
TEST_F(Desktop, SelfTestLeavesTheRealCardsFilesAndBannersAlone) {
  if (!isProduct()) GTEST_SKIP() << "needs duskpane.exe";
  installRuntime();
  // As a card that muted banners and is dimming right now leaves things.
  const std::string prefs = R"({"workMin":31,"toastHeld":true,"toastOrig":1})";
  { std::ofstream(root_ / "local" / "duskpane-prefs.json", std::ios::binary) << prefs; }
  // Banners off, as that card's mute left them. The destructor restores the machine's own value
  // after the test.
  ToastEnabledFor toast(0);
  ASSERT_TRUE(toast.ok());

  Child child(hostExe(), env("full"), L"--self-test");
  ASSERT_TRUE(child.started());
  Outcome run = child.wait(90000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  DWORD v = 1;
  ASSERT_TRUE(readDword(HKEY_CURRENT_USER, kToastKey, L"ToastEnabled", v));
  EXPECT_EQ(v, 0u) << "the self-test gave back banners the running card muted";
  // Compared byte for byte: any rewrite of the file fails, even one with the same meaning.
  EXPECT_EQ(readFile(root_ / "local" / "duskpane-prefs.json"), prefs) << "the card's preferences were rewritten";
  const auto rec = record();
  const json* created = first(rec, "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_NE(created, nullptr);
  const std::string own = (root_ / "local" / "DuskPane" / "SelfTest").string();
  // rfind(own, 0) == 0 is a prefix test: the data folder must lie under the self-test's own
  // folder.
  EXPECT_EQ((*created)["userDataFolder"].get<std::string>().rfind(own, 0), 0u) << (*created)["userDataFolder"];
}

// --- runtime updates and recovery ----------------------------------------------

// Process-failed kinds the fake runtime can be told to play.
constexpr WPARAM kBrowserExited = 0, kRendererExited = 1;

TEST_F(Desktop, AnUpdatedRuntimeIsFoundAgainBeforeTheBrowserStartsAgain) {
  installRuntime();
  constexpr char kNewer[] = "121.0.2277.83";
  Child child(hostExe(), env("idle", {{L"DP_FAKE_WV2_BROWSER", (toolsDir() / "planted" / "dll_probe.exe").wstring()}}));
  ASSERT_TRUE(child.started());
  HWND card = startCard(child);
  ASSERT_NE(card, nullptr);
  // Evergreen updates itself: the new version is registered, the old one's
  // folder goes; then the old browser process ends.
  layOutRuntime(root_ / "runtime" / kNewer);
  // Registers the new folder under the client-state key, in the EBWebView value, as an update
  // would.
  setRegString(HKEY_CURRENT_USER, kClientStateKey, L"EBWebView", (root_ / "runtime" / kNewer).wstring());
  fs::remove(root_ / "runtime" / kFakeVersion / (std::string(kFakeVersion) + ".manifest"));
  // Then the browser process ends, reported by the fake as kBrowserExited.
  ASSERT_TRUE(fakeCommand(child.pid(), kFakeVersion, WM_APP + 1, kBrowserExited));
  // A second Navigate means a new web view was built and opened the page.
  EXPECT_TRUE(waitFor([&] { return countOf(record(), "WebView.Navigate") == 2; }, 30000)) << "the page never came back";
  PostMessageW(card, WM_CLOSE, 0, 0);
  Outcome run = child.wait(30000);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  auto rec = record();
  std::vector<json> created;
  for (const auto& r : rec)
    if (r["call"] == "CreateWebViewEnvironmentWithOptionsInternal") created.push_back(r);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["version"], kFakeVersion);
  EXPECT_EQ(created[1]["version"], kNewer) << "the new environment must come from the version installed now";
  // earlierBrowserRuns must be false: by the second creation, the old browser had ended.
  EXPECT_FALSE(created[1]["earlierBrowserRuns"].get<bool>()) << "the old version's browser was still running";
  EXPECT_EQ(first(rec, "environment.removed"), nullptr);
}

TEST_F(Desktop, AFailedEnvironmentIsFoundAndCreatedOnceMore) {
  installRuntime();
  const struct {
    const char* fail;
    DWORD exitCode;
    std::size_t environments;
  } cases[] = {
      {"Environment.create", 0, 2},  // fails once: the second find-and-create starts the card
      {"", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    fs::remove(root_ / "fake.log");
    Child child(hostExe(), env("idle", {{L"DP_FAKE_WV2_FAIL", wide(c.fail)}}));
    // No started() check here: startCard's wait for the card window also fails for a child that
    // never started.
    HWND card = startCard(child);
    ASSERT_NE(card, nullptr) << "the page never opened";
    PostMessageW(card, WM_CLOSE, 0, 0);
    Outcome run = child.wait(30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(countOf(record(), "CreateWebViewEnvironmentWithOptionsInternal"), c.environments);
  }
}

TEST_F(Desktop, ARendererThatKeepsEndingIsReloadedWithinABound) {
  installRuntime();
  Child child(hostExe(), env("idle"));
  ASSERT_TRUE(child.started());
  HWND card = startCard(child);
  ASSERT_NE(card, nullptr);
  // Five renderer exits, each waited for in the record before the next is sent, so no two are
  // merged into one.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(fakeCommand(child.pid(), kFakeVersion, WM_APP + 1, kRendererExited));
    ASSERT_TRUE(waitFor([&] { return countOf(record(), "page.crash") == static_cast<std::size_t>(i + 1); }, 10000));
  }
  EXPECT_TRUE(waitFor([&] { return localFilesContain("renderer keeps ending"); }, 10000)) << "one clear line in the log";
  auto rec = record();
  // Still three reloads after five exits: the last two exits get none.
  EXPECT_EQ(countOf(rec, "WebView.Reload"), 3u) << "three reloads within the minute, then no more";
  EXPECT_LT(indexOf(rec, "Controller.Close"), rec.size()) << "the dead page is closed";
  EXPECT_TRUE(IsWindow(card)) << "the card stays, saying why it is blank";
  PostMessageW(card, WM_CLOSE, 0, 0);
  Outcome run = child.wait(30000);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
}

TEST_F(Desktop, NoBrowserStartsAgainWhileTheSessionEnds) {
  installRuntime();
  Child child(hostExe(), env("idle"));
  ASSERT_TRUE(child.started());
  HWND card = startCard(child);
  ASSERT_NE(card, nullptr);
  DWORD_PTR res = 0;
  // Only the query is sent, no WM_ENDSESSION yet, so the card is in the middle of a log-off.
  ASSERT_TRUE(SendMessageTimeoutW(card, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &res));
  ASSERT_TRUE(fakeCommand(child.pid(), kFakeVersion, WM_APP + 1, kBrowserExited));
  ASSERT_TRUE(waitFor([&] { return first(record(), "page.crash") != nullptr; }, 10000));
  // 1.5 s gives any restart time to show up as a second environment creation.
  Sleep(1500);
  EXPECT_EQ(countOf(record(), "CreateWebViewEnvironmentWithOptionsInternal"), 1u) << "a browser started during log-off";
  // Called off after all: the card comes back.
  ASSERT_TRUE(SendMessageTimeoutW(card, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &res));
  // After the cancel, the held-back restart goes ahead: a second Navigate shows the page is back.
  EXPECT_TRUE(waitFor([&] { return countOf(record(), "WebView.Navigate") == 2; }, 20000));
  PostMessageW(card, WM_CLOSE, 0, 0);
  Outcome run = child.wait(30000);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
}

// --- sessions and elevation -------------------------------------------------------

// A card started as administrator holds the session's lock, which a launch
// without those rights may not open (and Windows blocks its hand-over message).
TEST_F(Desktop, ALaunchThatCannotReachAnElevatedCardSaysSoAndEnds) {
  installRuntime();
  // The lock's name differs between the product and the test host, so it matches whichever
  // executable is under test.
  const std::wstring name = std::wstring(L"Local\\") +
                            (isProduct() ? L"com.duskpane.card.single-instance" : L"app.duskpane.devhost.single-instance");
  // An empty access list: nobody may open the lock but its maker's system.
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  // 64 bytes is room for the ACL header with no entries, and alignas meets InitializeAcl's need
  // for a DWORD-aligned buffer.
  alignas(DWORD) BYTE aclBytes[64];
  auto* acl = reinterpret_cast<ACL*>(aclBytes);
  InitializeAcl(acl, sizeof aclBytes, ACL_REVISION);
  // TRUE marks the DACL as present. A present but empty DACL grants nobody access, while a null
  // DACL would grant everyone.
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  HANDLE lock = CreateMutexW(&sa, FALSE, name.c_str());
  ASSERT_NE(lock, nullptr);
  // Cleared, so GetLastError afterwards reflects only the second CreateMutexW.
  SetLastError(0);
  // Opens the existing mutex with default rights. Where the empty DACL is enforced, this returns
  // null with ERROR_ACCESS_DENIED.
  HANDLE probe = CreateMutexW(nullptr, FALSE, name.c_str());
  // Any other outcome means others can reach the lock, so the child would not meet the refusal
  // this test is about.
  if (probe || GetLastError() != ERROR_ACCESS_DENIED) {
    if (probe) CloseHandle(probe);
    CloseHandle(lock);
    GTEST_SKIP() << "this system does not keep others out of the lock";
  }
  Child child(hostExe(), env("idle"));
  ASSERT_TRUE(child.started());
  Outcome run = child.wait(20000);
  // Released only after the child ended, so the lock was in place for the child's whole run.
  CloseHandle(lock);
  ASSERT_TRUE(run.finished) << "a second card started beside the elevated one";
  // Ending here counts as a normal outcome, with exit code 0.
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_TRUE(localFilesContain("already runs as administrator")) << "the log says why this launch ended";
  // No fake.log means no environment or web view call was ever made.
  EXPECT_FALSE(fs::exists(root_ / "fake.log")) << "no web view was started";
}

// --- finding the runtime --------------------------------------------------------

TEST_F(Desktop, FindsTheRuntimeWhereThePlatformPutsIt) {
  // The two search locations, a per-user and a machine-wide Application folder. Both lie under
  // root_, and each case points ProgramFiles(x86) at pf86.
  const fs::path userApps = root_ / "local" / "Microsoft" / "EdgeWebView" / "Application";
  const fs::path machineApps = root_ / "pf86" / "Microsoft" / "EdgeWebView" / "Application";
  const std::wstring fake = wide(kFakeVersion);
  constexpr char kBeta[] = "121.0.2277.4", kCanary[] = "123.0.2380.0";
  // A preview channel's runtime, registered as its installer does.
  auto channel = [&](int index, const char* version) {
    layOutRuntime(root_ / "channels" / version);
    setRegString(HKEY_CURRENT_USER,
                 (std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kChannelGuids[index]).c_str(),
                 L"EBWebView", (root_ / "channels" / version).wstring());
  };
  auto stable = [&] {
    layOutRuntime(userApps / kFakeVersion);
    setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", fake);
  };
  // An administrator's WebView2 policy, for every program ("*") or one.
  auto policy = [&](const wchar_t* setting, const wchar_t* program, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kPolicyKey) + L"\\" + setting).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, program, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  };
  // Runs expects a registered runtime, runtimeType 0, and RunsFromFolder a fixed folder,
  // runtimeType 1. The two box cases answer a dialog, and BadOverride fails with an error naming
  // the variable.
  enum class Expect { Runs, RunsFromFolder, NoRuntimeBox, TooOldBox, BadOverride };
  const struct {
    const char* name;
    std::function<void()> layOut;
    Env more;
    Expect expect;
    const char* version = nullptr;  // the runtime that must have been chosen
  } cases[] = {
      {"Beta when no Stable runtime is installed", [&] { channel(1, kBeta); }, {}, Expect::Runs, kBeta},
      {"Stable before Beta",
       [&] {
         channel(1, kBeta);
         stable();
       },
       {},
       Expect::Runs,
       kFakeVersion},
      {"Canary first when the variable prefers it",
       [&] {
         // Both Stable and Canary are installed, so only the preference decides that Canary wins.
         stable();
         channel(3, kCanary);
       },
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
       Expect::Runs,
       kCanary},
      {"Canary first when a policy prefers it",
       [&] {
         stable();
         channel(3, kCanary);
         policy(L"ReleaseChannelPreference", L"*", L"1");
       },
       {},
       Expect::Runs,
       kCanary},
      {"a browser folder set by policy",
       [&] {
         stable();
         layOutRuntime(root_ / "fixed");
         policy(L"BrowserExecutableFolder", L"*", (root_ / "fixed").wstring());
       },
       {},
       Expect::RunsFromFolder},
      {"a policy for another program is not ours",
       [&] {
         stable();
         layOutRuntime(root_ / "fixed");
         policy(L"BrowserExecutableFolder", L"other.exe", (root_ / "fixed").wstring());
       },
       {},
       Expect::Runs,
       kFakeVersion},
      {"per-user pv in its install folder",
       [&] {
         layOutRuntime(userApps / kFakeVersion);
         setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", fake);
       },
       {},
       Expect::Runs},
      {"machine pv in Program Files (x86)",
       [&] {
         layOutRuntime(machineApps / kFakeVersion);
         setRegString(HKEY_LOCAL_MACHINE, kClientsKey, L"pv", fake);
       },
       {},
       Expect::Runs},
      {"a stale machine pv 0.0.0.0 is skipped for the per-user install",
       [&] {
         // A folder named for the stale version exists but holds no runtime.
         fs::create_directories(machineApps / "0.0.0.0");
         setRegString(HKEY_LOCAL_MACHINE, kClientsKey, L"pv", L"0.0.0.0");
         layOutRuntime(userApps / kFakeVersion);
         setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", fake);
       },
       {},
       Expect::Runs},
      {"pv without the client library counts as missing",
       [&] {
         // The version folder exists but layOutRuntime is never called for it.
         fs::create_directories(userApps / kFakeVersion);
         setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", fake);
       },
       {},
       Expect::NoRuntimeBox},
      {"an older runtime gets its own message",
       [&] {
         layOutRuntime(userApps / "94.0.992.30");
         setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", L"94.0.992.30");
       },
       {},
       Expect::TooOldBox},
      {"the browser folder override",
       [&] {
         layOutRuntime(root_ / "fixed");
         // A registered runtime too: the override wins.
         layOutRuntime(userApps / kFakeVersion);
         setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", fake);
       },
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (root_ / "fixed").wstring()}},
       Expect::RunsFromFolder},
      {"an override without a runtime is an error, not a fallback",
       [&] {
         // The override folder exists but is empty. A registered runtime is also present and must
         // not be used in its place.
         fs::create_directories(root_ / "empty");
         layOutRuntime(userApps / kFakeVersion);
         setRegString(HKEY_CURRENT_USER, kClientsKey, L"pv", fake);
       },
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (root_ / "empty").wstring()}},
       Expect::BadOverride},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no runtime anywhere, no registered channels or install folders, and an
    // empty record.
    removeRuntime();
    fs::remove_all(root_ / "channels");
    fs::remove_all(root_ / "local" / "Microsoft");
    fs::remove_all(root_ / "pf86");
    fs::remove(root_ / "fake.log");
    c.layOut();
    Env more = c.more;
    // Points the child's ProgramFiles(x86) at pf86, so the machine-wide search stays inside root_.
    more.emplace_back(L"ProgramFiles(x86)", (root_ / "pf86").wstring());
    Child child(hostExe(), env("quit", more));
    ASSERT_TRUE(child.started());
    std::string box;
    // Only the box cases show a dialog. answerNo reads its text and declines, which lets the child
    // go on to exit.
    if (c.expect == Expect::NoRuntimeBox || c.expect == Expect::TooOldBox) box = answerNo(child);
    Outcome run = child.wait(30000);
    ASSERT_TRUE(run.finished);
    auto rec = record();
    const json* created = first(rec, "CreateWebViewEnvironmentWithOptionsInternal");
    switch (c.expect) {
      case Expect::Runs:
      case Expect::RunsFromFolder:
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        ASSERT_NE(created, nullptr);
        EXPECT_EQ((*created)["runtimeType"], c.expect == Expect::Runs ? 0 : 1);
        // Cases without a version only check that some runtime was started.
        if (c.version) {
          EXPECT_EQ((*created)["version"], c.version);
        }
        break;
      case Expect::NoRuntimeBox:
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(box.find("not installed"), std::string::npos) << box;
        EXPECT_NE(run.err.find("not installed"), std::string::npos) << run.err;
        // No environment was created: the error came before any runtime was started.
        EXPECT_EQ(created, nullptr);
        break;
      case Expect::TooOldBox:
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(box.find("newer"), std::string::npos) << box;
        EXPECT_EQ(box.find("not installed"), std::string::npos) << box;
        EXPECT_NE(run.err.find("94.0.992.30 is too old"), std::string::npos) << run.err;
        EXPECT_EQ(created, nullptr);
        break;
      case Expect::BadOverride:
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::string::npos) << run.err;
        EXPECT_EQ(created, nullptr);
        break;
    }
  }
}

TEST_F(Desktop, AnAdministratorsDataFolderIsTakenAsItIs) {
  installRuntime();
  const fs::path chosen = root_ / "admin" / "webview-data";
  // WEBVIEW2_USER_DATA_FOLDER must reach the environment unchanged, and the folder must exist
  // after the run.
  Child child(hostExe(), env("quit", {{L"WEBVIEW2_USER_DATA_FOLDER", chosen.wstring()}}));
  Outcome run = child.wait(30000);
  ASSERT_TRUE(run.finished);
  const auto rec = record();
  const json* created = first(rec, "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ((*created)["userDataFolder"], chosen.string());
  EXPECT_TRUE(fs::is_directory(chosen));
}

TEST_F(Desktop, TheDataFolderNeverFallsBackToTheCurrentDirectory) {
  installRuntime();
  // A plain file where a folder should be makes a location unusable.
  const fs::path blocker = root_ / "not-a-folder";
  { std::ofstream(blocker) << "x"; }
  const fs::path temp = root_ / "temp";
  fs::create_directories(temp);
  const struct {
    const char* name;
    fs::path local, tmp;
    bool runs;
  } cases[] = {
      {"LOCALAPPDATA unusable: the temp folder", blocker, temp, true},
      {"both unusable: an error", blocker, blocker, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "fake.log");
    // LOCALAPPDATA, TMP and TEMP are overridden together, so the only locations the host can use
    // are the two given.
    Child child(hostExe(), env("quit", {{L"LOCALAPPDATA", c.local.wstring()},
                                        {L"TMP", c.tmp.wstring()},
                                        {L"TEMP", c.tmp.wstring()}}));
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(30000);
    ASSERT_TRUE(run.finished);
    auto rec = record();
    const json* created = first(rec, "CreateWebViewEnvironmentWithOptionsInternal");
    if (c.runs) {
      EXPECT_EQ(run.exitCode, 0u) << run.err;
      ASSERT_NE(created, nullptr);
      // A prefix test: with LOCALAPPDATA blocked by a plain file, the data folder must lie under
      // the temp folder.
      EXPECT_EQ((*created)["userDataFolder"].get<std::string>().rfind(temp.string(), 0), 0u)
          << (*created)["userDataFolder"];
    } else {
      EXPECT_EQ(run.exitCode, 1u);
      // When both locations are unusable, the run ends with this message instead of using the
      // current directory.
      EXPECT_NE(run.err.find("no folder for the web view's data"), std::string::npos) << run.err;
      EXPECT_EQ(created, nullptr);
    }
  }
}

}  // namespace
