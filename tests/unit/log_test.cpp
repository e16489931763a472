/*
 * Exercises the log and the placement of the program's files: the stamp format, one line per call,
 * rotation once the file passes kLogLimit, whole lines under concurrent calls, and the folder
 * chosen from the environment. Each test first makes a dptest::ScopedLocalAppData, so logPath()
 * and prefsPath() point into a private folder while it lives. Files are read back as text and
 * split into lines, and each line is checked as a 24-character stamp followed by the formatted
 * message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/log.h"
#include "testenv.h"
#include "timer/history.h"
#include "timer/prefs.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace dp;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// getline drops each '\n' and adds no empty element for a trailing one, so "a\nb\n" gives two
// lines and an empty text gives none; the counts below rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Builds a local wall-clock time as milliseconds since the epoch. tm_mon counts from 0 and tm_year
// from 1900, and tm_isdst = -1 lets mktime decide whether daylight saving applies, so summer dates
// are not off by an hour.
std::int64_t localMillis(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + ms;
}

// The stamp is 24 characters: a 10-character date, a space, 12 characters of time with
// milliseconds, and a trailing space.
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");

TEST(LogStamp, LocalTimeWithTruncatedMilliseconds) {
  struct Case {
    std::int64_t ms;
    const char* want;
  } cases[] = {
      {localMillis(2026, 3, 4, 9, 5, 3, 7), "2026-03-04 09:05:03.007 "},
      {localMillis(2026, 12, 31, 23, 59, 59, 999), "2026-12-31 23:59:59.999 "},
      {localMillis(2027, 1, 1, 0, 0, 0, 0), "2027-01-01 00:00:00.000 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logStamp(c.ms), c.want);
    // Confirms that each expected stamp has the width the later tests use to split a line into
    // stamp and message.
    EXPECT_EQ(std::string(c.want).size(), 24u);
  }
  // 09:05:03.0078 is cut to .007, not rounded to .008.
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(localMillis(2026, 3, 4, 9, 5, 3, 7))) +
           std::chrono::microseconds(800);
  // The time_point overload cuts to whole milliseconds: 7 ms plus 800 µs is 7.8 ms, which shows as
  // .007.
  EXPECT_EQ(logStamp(t), "2026-03-04 09:05:03.007 ");
}

TEST(Log, WritesOneStampedLinePerCall) {
  dptest::ScopedLocalAppData env;
  EXPECT_EQ(logPath(), dptest::ScopedLocalAppData::utf8(env.file("duskpane.log")));
  EXPECT_EQ(prefsPath(), dptest::ScopedLocalAppData::utf8(env.file("duskpane-prefs.json")));
  logf("focus target %d", 3);
  logf("panic in tick: %s", "boom");
  // A 600-character argument shows that a long message is written whole, and %zu and %lld show
  // that size_t and long long are formatted.
  logf("smoke off %zu %lld %s", std::size_t{7}, -8LL, std::string(600, 'w').c_str());
  std::string text = dptest::readFile(env.file("duskpane.log"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Lines end with a bare '\n', with no carriage return, on every platform.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  auto ls = lines(text);
  ASSERT_EQ(ls.size(), 3u);
  const std::string msgs[] = {"focus target 3", "panic in tick: boom", "smoke off 7 -8 " + std::string(600, 'w')};
  for (int i = 0; i < 3; ++i) {
    ASSERT_GE(ls[i].size(), 24u);
    EXPECT_TRUE(std::regex_match(ls[i].substr(0, 24), kStamp)) << ls[i];
    EXPECT_EQ(ls[i].substr(24), msgs[i]);
  }
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(env.file("duskpane.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);  // umask permitting
#endif
}

TEST(Log, RotatesOnlyPastTheLimit) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  } cases[] = {{kLogLimit, false}, {kLogLimit + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    dptest::ScopedLocalAppData env;
    auto log = env.file("duskpane.log"), old = env.file("duskpane.log.old");
    dptest::writeFile(log, std::string(c.size, 'a'));
    dptest::writeFile(old, "an older generation\n");
    logf("line %d", 1);
    std::string line = "line 1\n";
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(old), c.size);  // the previous older generation is gone
      EXPECT_EQ(fs::file_size(log), 24 + line.size());
    } else {
      EXPECT_EQ(dptest::readFile(old), "an older generation\n");
      EXPECT_EQ(fs::file_size(log), c.size + 24 + line.size());
    }
    // The line that crossed the limit stays; the next call moves the file aside.
    logf("line %d", 2);
    EXPECT_EQ(lines(dptest::readFile(log)).size(), c.rotated ? 2u : 1u);
  }
}

TEST(Log, ConcurrentCallsWriteWholeLines) {
  dptest::ScopedLocalAppData env;
  constexpr int kThreads = 4, kLines = 100;
  const std::string payload(300, 'p');
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      // Four threads each write 100 lines of 300 'p' characters; a torn or interleaved write would
      // fail the regex or change the count.
      for (int i = 0; i < kLines; ++i) logf("t%d i%d %s", t, i, payload.c_str());
    });
  for (auto& t : ts) t.join();
  auto ls = lines(dptest::readFile(env.file("duskpane.log")));
  ASSERT_EQ(ls.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} t(\d) i(\d+) p{300})");
  for (const auto& l : ls) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    // The thread number picks that thread's counter, which must step through 0, 1, 2 and so on.
    int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);  // each thread's lines in its own order
  }
}

// Threads that log together across the limit: the size check and the move
// aside happen under the log lock, so the file moves exactly once and the
// older generation is the file as it stood, with no new line lost to it.
TEST(Log, ThreadsCrossingTheLimitRotateExactlyOnce) {
  // Sixty rounds give the race many chances to appear.
  constexpr int kThreads = 8, kLines = 20, kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    dptest::ScopedLocalAppData env;
    auto log = env.file("duskpane.log"), old = env.file("duskpane.log.old");
    // The file starts past the limit, so whichever call takes the lock first must move it aside.
    const std::string before = std::string(kLogLimit, 'a') + "\nthe old generation ends here\n";
    dptest::writeFile(log, before);
    std::atomic<int> ready{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
      ts.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kLines; ++i) logf("t%d i%d", t, i);
      });
    for (auto& t : ts) t.join();
    // The older generation is exactly the starting file: a second move would have replaced it with
    // thread lines, and a line written before the move would have been added to it.
    EXPECT_EQ(dptest::readFile(old), before);
    const auto ls = lines(dptest::readFile(log));
    // All 160 lines land in the new file.
    EXPECT_EQ(ls.size(), static_cast<std::size_t>(kThreads * kLines));
  }
}

using dptest::ScopedVar;

TEST(Log, WithoutLocalAppDataUsesTheTemporaryFolder) {
  dptest::ScopedLocalAppData env;  // restores the variable afterwards
  // Nor a Linux cache folder to fall back on.
  ScopedVar noXdg("XDG_CACHE_HOME", std::nullopt), noHome("HOME", std::nullopt);
  ScopedVar noState("XDG_STATE_HOME", std::nullopt), noConfig("XDG_CONFIG_HOME", std::nullopt);
  fs::path tmp = fs::temp_directory_path();
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "unset");
    if (empty)
      dptest::setEnv("LOCALAPPDATA", "");  // under Windows this unsets it too
    else
      dptest::unsetEnv("LOCALAPPDATA");
    std::string want = dptest::ScopedLocalAppData::utf8(tmp);
    while (want.size() > 1 && (want.back() == '/' || want.back() == '\\')) want.pop_back();
    EXPECT_EQ(dptest::ScopedLocalAppData::utf8(fs::path(logPath()).parent_path()), want);
    EXPECT_EQ(fs::path(logPath()).filename(), "duskpane.log");
    // The settings file sits in the same folder as the log.
    EXPECT_EQ(fs::path(prefsPath()).parent_path(), fs::path(logPath()).parent_path());
  }
}

#ifndef _WIN32
// On Linux the settings go to the XDG config folder and the rest (the log
// among it) to the XDG state folder, each in a "duskpane" folder made
// owner-only when missing: $XDG_*_HOME when it is absolute, else the
// defaults under $HOME. The cache folder holds nothing of ours any more.
TEST(Log, OnLinuxTheFilesGoToTheXdgConfigAndStateFolders) {
  dptest::ScopedLocalAppData env;
  ScopedVar noLocal("LOCALAPPDATA", std::nullopt);
  const std::string root = dptest::ScopedLocalAppData::utf8(env.dir());
  struct Case {
    const char* name;
    std::optional<std::string> config, state, home;
    std::string wantConfig, wantState;
  };
  // The trailing slash in "both set" must not produce a doubled separator. Each fallback case has
  // its own home, so its folders do not exist before the calls.
  const Case cases[] = {
      {"both set", root + "/cfg/", root + "/st", root + "/home", root + "/cfg/duskpane", root + "/st/duskpane"},
      {"relative ones are ignored", std::string("rel/cfg"), std::string("rel/st"), root + "/home",
       root + "/home/.config/duskpane", root + "/home/.local/state/duskpane"},
      {"empty", std::string(""), std::string(""), root + "/home1", root + "/home1/.config/duskpane",
       root + "/home1/.local/state/duskpane"},
      {"unset", std::nullopt, std::nullopt, root + "/home2", root + "/home2/.config/duskpane",
       root + "/home2/.local/state/duskpane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVar config("XDG_CONFIG_HOME", c.config), state("XDG_STATE_HOME", c.state), home("HOME", c.home);
    // The cache folder is given an absolute path, so the check after the loop shows it goes unused
    // even when it is available.
    ScopedVar cache("XDG_CACHE_HOME", root + "/cache");
    EXPECT_EQ(fs::path(prefsPath()).parent_path().string(), c.wantConfig);
    EXPECT_EQ(fs::path(logPath()).parent_path().string(), c.wantState);
    EXPECT_EQ(fs::path(historyPath()).parent_path().string(), c.wantState);
    EXPECT_EQ(fs::path(dataFilePath(DataFile::hold)).parent_path().string(), c.wantState);
    for (const std::string& dir : {c.wantConfig, c.wantState}) {
      EXPECT_TRUE(fs::is_directory(dir));
      // owner_all means read, write and execute for the owner only, with no bits for group or
      // others.
      EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    logf("here %s", c.name);
    EXPECT_NE(dptest::readFile(c.wantState + "/duskpane.log").find(std::string("here ") + c.name), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(root + "/cache/duskpane.log"));
}
#endif

TEST(Log, MissingFolderIsNotCreatedAndNothingFails) {
  dptest::ScopedLocalAppData env;
  auto missing = env.dir() / "no" / "such";
  // The path names a folder two levels below one that does not exist.
  dptest::setEnv("LOCALAPPDATA", dptest::ScopedLocalAppData::utf8(missing));
  logf("lost %s", "line");
  // logf creates no folders, and the call returning at all shows that a failed open is swallowed.
  EXPECT_FALSE(fs::exists(env.dir() / "no"));
}

}  // namespace
