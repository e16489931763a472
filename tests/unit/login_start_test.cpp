// Starting with the session: the Run command and the autostart entry as the
// system reads them back, the entry's keeper on a real folder, and the page's
// switch through the App.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "app/login_start.h"
#include "app_fakes.h"
#include "testenv.h"

namespace dp {
namespace {

namespace fs = std::filesystem;

TEST(RunCommand, QuotedPathAndItsProgramReadBack) {
  struct Case {
    const char* path;
    const char* command;
  } cases[] = {
      {"C:\\Program Files\\DuskPane\\duskpane.exe", "\"C:\\Program Files\\DuskPane\\duskpane.exe\" --at-login"},
      {"C:\\Tools\\dp.exe", "\"C:\\Tools\\dp.exe\" --at-login"},
      {"D:\\a & b; (c)\\%TEMP%\\d\xc3\xa9.exe", "\"D:\\a & b; (c)\\%TEMP%\\d\xc3\xa9.exe\" --at-login"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runCommandFor(c.path), c.command);
    EXPECT_EQ(programOfRunCommand(runCommandFor(c.path)), c.path);
    EXPECT_TRUE(runCommandSaysAtLogin(runCommandFor(c.path)));
  }
  // A path that could close the quote is never written.
  EXPECT_EQ(runCommandFor("C:\\a\" --evil"), "");
  EXPECT_EQ(runCommandFor(""), "");
  // What other tools (or an older copy) may have left.
  EXPECT_EQ(programOfRunCommand("C:\\Tools\\dp.exe --minimised"), "C:\\Tools\\dp.exe");
  EXPECT_EQ(programOfRunCommand("  \"C:\\x y\\dp.exe\" --minimised"), "C:\\x y\\dp.exe");
  EXPECT_EQ(programOfRunCommand("\"C:\\never closed"), "C:\\never closed");

  EXPECT_TRUE(sameWindowsPath("C:\\Tools\\DP.exe", "c:/tools/dp.EXE"));
  EXPECT_FALSE(sameWindowsPath("C:\\Tools\\dp.exe", "C:\\Tools2\\dp.exe"));
  EXPECT_FALSE(sameWindowsPath("C:\\Tools\\dp.exe", "C:\\Tools\\dp.ex"));
}

TEST(RunCommand, TheAtLoginArgumentIsAWordOfItsOwnAfterTheProgram) {
  struct Case {
    const char* command;
    bool atLogin;
  } cases[] = {
      {"\"C:\\Tools\\dp.exe\" --at-login", true},
      {"\"C:\\Tools\\dp.exe\"\t--later  --at-login ", true},
      {"C:\\Tools\\dp.exe --at-login", true},
      // Written before the argument was: the entry is stale.
      {"\"C:\\Tools\\dp.exe\"", false},
      {"\"C:\\Tools\\dp.exe\" --at-login=1", false},
      {"\"C:\\Tools\\dp.exe\" --at-loginx", false},
      {"\"C:\\Tools\\dp.exe\" --AT-LOGIN", false},
      // Inside the program's own quoted path it is no argument.
      {"\"C:\\a --at-login b\\dp.exe\"", false},
      {"\"C:\\never closed --at-login", false},
      {"--at-login", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(runCommandSaysAtLogin(c.command), c.atLogin) << c.command;
}

TEST(RunCommand, TaskManagersVerdictIsTheFirstBytesLowBit) {
  EXPECT_FALSE(approvedIsOff(std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12)));
  EXPECT_TRUE(approvedIsOff(std::string("\x03\0\0\0\x10\x20\0\0\0\0\0\0", 12)));
  EXPECT_FALSE(approvedIsOff(std::string("\x06\0\0\0", 4)));
  EXPECT_TRUE(approvedIsOff(std::string("\x07", 1)));
  EXPECT_FALSE(approvedIsOff(""));
}

TEST(AutostartEntry, ExecQuotesEveryPathAndReadsItBack) {
  struct Case {
    std::string path;
    std::string exec;  // as it stands in the file after "Exec="
  } cases[] = {
      {"/usr/bin/duskpane", R"("/usr/bin/duskpane")"},
      {"/home/a b/bin/duskpane", R"("/home/a b/bin/duskpane")"},
      // Quote, backtick, dollar and backslash are escaped inside the quotes,
      // and the backslashes escaped once more as a string value.
      {"/opt/x\"y`z$HOME\\w/dp", R"("/opt/x\\"y\\`z\\$HOME\\\\w/dp")"},
      // A percent sign would start a field code.
      {"/opt/100%/dp", R"("/opt/100%%/dp")"},
      {"/opt/line\nbreak\tand;|&<>~'*?#()/dp", R"("/opt/line\nbreak\tand;|&<>~'*?#()/dp")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktopExecArgument(c.path), c.exec);
    const std::string entry = autostartEntry(c.path);
    EXPECT_NE(entry.find("\nExec=" + c.exec + " --at-login\n"), std::string::npos) << entry;
    const AutostartEntryRead r = readAutostartEntry(entry);
    ASSERT_TRUE(r.program.has_value());
    EXPECT_EQ(*r.program, c.path);
    EXPECT_TRUE(r.atLogin);
    EXPECT_FALSE(r.hidden);
    EXPECT_FALSE(r.disabled);
  }
  const std::string entry = autostartEntry("/usr/bin/duskpane");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << entry;
  EXPECT_EQ(entry.find("Hidden"), std::string::npos);
}

TEST(AutostartEntry, ReadsOnlyTheMainGroupsKeys) {
  const AutostartEntryRead r = readAutostartEntry(
      "# written by hand\r\n[Desktop Entry]\r\nExec=/usr/bin/duskpane --x\r\nHidden = true\r\n"
      "[Desktop Action new]\nExec=/bin/other\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_TRUE(r.hidden);
  EXPECT_FALSE(r.disabled);
  ASSERT_TRUE(r.program.has_value());
  EXPECT_EQ(*r.program, "/usr/bin/duskpane");
  EXPECT_TRUE(readAutostartEntry("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n").disabled);
  EXPECT_FALSE(readAutostartEntry("[Desktop Entry]\nExec=\"/never/closed\n").program.has_value());
  EXPECT_FALSE(r.atLogin);
  struct Case {
    const char* exec;
    bool atLogin;
  } cases[] = {
      {"/usr/bin/duskpane --at-login", true},
      {"\"/usr/bin/duskpane\" \"--at-login\"", true},
      {"/usr/bin/duskpane --x --at-login", true},
      {"/usr/bin/duskpane", false},
      {"/usr/bin/duskpane --at-login=no", false},
      {"\"/opt/--at-login/duskpane\"", false},
      {"--at-login", false},  // a program of that name, with no arguments
      {"\"/opt/x\" \"--at-login", false},  // never closed: nothing of it counts
  };
  for (const Case& c : cases) {
    const AutostartEntryRead e = readAutostartEntry(std::string("[Desktop Entry]\nExec=") + c.exec + "\n");
    EXPECT_EQ(e.atLogin, c.atLogin) << c.exec;
  }
  // The last Exec= is the one that counts.
  EXPECT_FALSE(readAutostartEntry("[Desktop Entry]\nExec=/a --at-login\nExec=/a\n").atLogin);
}

struct AutostartDir : ::testing::Test {
  fs::path root = dptest::makeTempDir("dp-autostart");
  fs::path dir = root / "config" / "autostart";  // not there yet
  fs::path file = dir / "duskpane.desktop";
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void writeEntry(const std::string& text) {
    fs::create_directories(dir);
    std::FILE* f = std::fopen(file.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
};

TEST_F(AutostartDir, OnWritesTheEntryOffRemovesIt) {
  AutostartFile keeper(dir.string(), "/opt/dusk pane/duskpane");
  EXPECT_FALSE(keeper.status().on);
  ASSERT_TRUE(keeper.set(true));  // the folder is made on the way
  EXPECT_EQ(dptest::readFile(file), autostartEntry("/opt/dusk pane/duskpane"));
  EXPECT_TRUE(keeper.status().on);
  EXPECT_FALSE(keeper.status().blocked);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  ASSERT_TRUE(keeper.set(false));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(keeper.status().on);
  EXPECT_TRUE(keeper.set(false));  // already off
  ASSERT_TRUE(keeper.set(true));
  EXPECT_TRUE(keeper.status().on);
}

TEST_F(AutostartDir, AnEntryTheDesktopSwitchedOffReadsOff) {
  AutostartFile keeper(dir.string(), "/usr/bin/duskpane");
  for (const char* text : {"[Desktop Entry]\nExec=/usr/bin/duskpane\nHidden=true\n",
                           "[Desktop Entry]\nExec=/usr/bin/duskpane\nX-GNOME-Autostart-enabled=false\n"}) {
    writeEntry(text);
    EXPECT_FALSE(keeper.status().on) << text;
    // Left as the desktop wrote it, even though it names this program.
    keeper.followExecutable();
    EXPECT_EQ(dptest::readFile(file), text);
    // Switching on from the card is the user's new choice.
    ASSERT_TRUE(keeper.set(true));
    EXPECT_TRUE(keeper.status().on);
  }
}

TEST_F(AutostartDir, TheEntryFollowsAMovedProgram) {
  writeEntry("[Desktop Entry]\nType=Application\nExec=\"/old/place/duskpane\"\n");
  AutostartFile keeper(dir.string(), "/new/place/duskpane");
  keeper.followExecutable();
  EXPECT_EQ(dptest::readFile(file), autostartEntry("/new/place/duskpane"));

  // In place already: left as it is, the user's own lines with it.
  writeEntry(autostartEntry("/new/place/duskpane") + "# the user's own line\n");
  keeper.followExecutable();
  EXPECT_NE(dptest::readFile(file).find("# the user's own line"), std::string::npos);

  // In place, but written before entries said their start is the session's.
  writeEntry("[Desktop Entry]\nType=Application\nExec=\"/new/place/duskpane\"\n");
  keeper.followExecutable();
  EXPECT_EQ(dptest::readFile(file), autostartEntry("/new/place/duskpane"));

  // Switched off: no entry is made.
  fs::remove(file);
  keeper.followExecutable();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(AutostartDir, NoFolderToWriteToIsAnAnswerNotACrash) {
  AutostartFile none("", "/usr/bin/duskpane");
  EXPECT_FALSE(none.status().on);
  EXPECT_FALSE(none.set(true));
  none.followExecutable();
  // A file where the folder should be.
  fs::create_directories(root / "config");
  { std::FILE* f = std::fopen(dir.string().c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
  AutostartFile blocked(dir.string(), "/usr/bin/duskpane");
  EXPECT_FALSE(blocked.set(true));
  EXPECT_FALSE(blocked.status().on);
}

// The system's record as the App sees it.
struct FakeLoginStart : LoginStart {
  LoginStartStatus now;
  int sets = 0;
  LoginStartStatus status() override { return now; }
  bool set(bool on) override {
    ++sets;
    now.on = on;
    return true;
  }
  void followExecutable() override {}
};

TEST_F(AutostartDir, SwitchingStartInTheTrayOnMendsAnEntryWithoutTheArgument) {
  fake::Rig r;
  AutostartFile keeper(dir.string(), "/usr/bin/duskpane");
  r.app.loginStart = &keeper;
  const std::string stale = "[Desktop Entry]\nType=Application\nExec=/usr/bin/duskpane\n";
  writeEntry(stale);
  auto j = nlohmann::json::parse(dispatchCall(r.app, "SetStartInTray", "[false]").json);
  EXPECT_EQ(j["startInTray"], false);
  EXPECT_EQ(dptest::readFile(file), stale);
  j = nlohmann::json::parse(dispatchCall(r.app, "SetStartInTray", "[true]").json);
  EXPECT_EQ(j["startInTray"], true);
  EXPECT_EQ(dptest::readFile(file), autostartEntry("/usr/bin/duskpane"));
  // No entry (start at login off): none is made.
  fs::remove(file);
  dispatchCall(r.app, "SetStartInTray", "[true]");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(dispatchCall(r.app, "SetStartInTray", "[\"yes\"]").ok);
  r.app.SetStartInTray(false);
  r.app.loginStart = nullptr;
}

TEST(StartAtLoginSwitch, TheStateShowsTheRecordAndBlockedIsNeverOverridden) {
  fake::Rig r;
  FakeLoginStart login;
  auto state = [&](const char* method, const char* args) {
    CallResult res = dispatchCall(r.app, method, args);
    EXPECT_TRUE(res.ok) << res.error;
    return nlohmann::json::parse(res.json);
  };
  // No keeper (a host without a session): off, and the switch does nothing.
  EXPECT_EQ(state("SetStartAtLogin", "[true]")["startAtLogin"], false);

  r.app.loginStart = &login;
  auto j = state("SetStartAtLogin", "[true]");
  EXPECT_EQ(j["startAtLogin"], true);
  EXPECT_EQ(j["startAtLoginBlocked"], false);
  EXPECT_EQ(login.sets, 1);

  // Turned off elsewhere meanwhile: the next state says so, no call needed.
  login.now = LoginStartStatus{false, true};
  j = state("GetState", "[]");
  EXPECT_EQ(j["startAtLogin"], false);
  EXPECT_EQ(j["startAtLoginBlocked"], true);
  state("SetStartAtLogin", "[true]");
  EXPECT_EQ(login.sets, 1) << "Task Manager's choice was overridden";
  // Off still takes the entry away.
  state("SetStartAtLogin", "[false]");
  EXPECT_EQ(login.sets, 2);
  EXPECT_FALSE(login.now.on);

  EXPECT_FALSE(dispatchCall(r.app, "SetStartAtLogin", "[1]").ok);
  r.app.loginStart = nullptr;
}

}  // namespace
}  // namespace dp
