// Where the files live, and the one move that brings an older version's
// files over from the cache folder without ever being without a whole copy.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/log.h"
#include "base/places.h"
#include "testenv.h"
#include "timer/history.h"
#include "timer/prefs.h"

using namespace dp;
namespace fs = std::filesystem;

namespace {

using dptest::ScopedVar;

std::string u8(const fs::path& p) { return dptest::ScopedLocalAppData::utf8(p); }

}  // namespace

// The move as a step of its own: the copy arrives whole before the old file
// goes; a file already at the new place wins; a copy that cannot be made
// leaves the old file where it was, and no half-written file behind.
TEST(Places, MoveCopiesWholeThenRemovesTheOldFile) {
  dptest::ScopedLocalAppData env;
  const fs::path from = env.dir() / "old.json", to = env.dir() / "new" / "new.json";
  fs::create_directories(to.parent_path());

  EXPECT_EQ(moveFileOnce(u8(from), u8(to), 0600), MoveOutcome::nothing);

  dptest::writeFile(from, "{\"workMin\":40}");
  dptest::writeFile(to, "{\"workMin\":50}");
  EXPECT_EQ(moveFileOnce(u8(from), u8(to), 0600), MoveOutcome::keptNew);
  EXPECT_EQ(dptest::readFile(to), "{\"workMin\":50}");
  EXPECT_TRUE(fs::exists(from));

  fs::remove(to);
  // The temporary name is taken by a folder: the copy cannot be made.
  fs::create_directory(u8(to) + ".tmp");
  EXPECT_EQ(moveFileOnce(u8(from), u8(to), 0600), MoveOutcome::failed);
  EXPECT_EQ(dptest::readFile(from), "{\"workMin\":40}");
  EXPECT_FALSE(fs::exists(to));

  fs::remove(u8(to) + ".tmp");
  EXPECT_EQ(moveFileOnce(u8(from), u8(to), 0600), MoveOutcome::moved);
  EXPECT_EQ(dptest::readFile(to), "{\"workMin\":40}");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_FALSE(fs::exists(u8(to) + ".tmp"));
}

#ifndef _WIN32
// An older version's settings, history and log in the cache folder come over
// at start; one whose move fails stays in use where it is, and the next start
// tries again.
TEST(Places, OnLinuxTheCacheFolderFilesMoveOnceAndAFailedMoveKeepsTheOldOneInUse) {
  dptest::ScopedLocalAppData env;
  ScopedVar noLocal("LOCALAPPDATA", std::nullopt);
  const fs::path cache = env.dir() / "cache", cfg = env.dir() / "cfg", st = env.dir() / "st";
  ScopedVar c("XDG_CACHE_HOME", u8(cache)), k("XDG_CONFIG_HOME", u8(cfg)), s("XDG_STATE_HOME", u8(st));
  fs::create_directories(cache);
  dptest::writeFile(cache / "duskpane-prefs.json", "{\"workMin\":40}");
  dptest::writeFile(cache / "duskpane-history.json", "{\"days\":[]}");
  dptest::writeFile(cache / "duskpane.log", "old line\n");
  dptest::writeFile(cache / "duskpane.log.old", "older line\n");
  // The settings' new place cannot take a file yet.
  fs::create_directories(cfg / "duskpane" / "duskpane-prefs.json.tmp");

  std::vector<std::string> said = moveDataFilesOnce(false);
  EXPECT_EQ(said.size(), 4u);
  EXPECT_EQ(prefsPath(), u8(cache / "duskpane-prefs.json"));
  EXPECT_EQ(dptest::readFile(prefsPath()), "{\"workMin\":40}");
  EXPECT_EQ(historyPath(), u8(st / "duskpane" / "duskpane-history.json"));
  EXPECT_EQ(dptest::readFile(historyPath()), "{\"days\":[]}");
  EXPECT_EQ(dptest::readFile(logPath()), "old line\n");
  EXPECT_EQ(dptest::readFile(logPath() + ".old"), "older line\n");
  EXPECT_FALSE(fs::exists(cache / "duskpane-history.json"));
  EXPECT_FALSE(fs::exists(cache / "duskpane.log"));

  fs::remove(cfg / "duskpane" / "duskpane-prefs.json.tmp");
  said = moveDataFilesOnce(false);
  EXPECT_EQ(said.size(), 1u);
  EXPECT_EQ(prefsPath(), u8(cfg / "duskpane" / "duskpane-prefs.json"));
  EXPECT_EQ(dptest::readFile(prefsPath()), "{\"workMin\":40}");
  EXPECT_FALSE(fs::exists(cache / "duskpane-prefs.json"));
  EXPECT_TRUE(moveDataFilesOnce(false).empty());
}
#endif

// Windows (and Linux with LOCALAPPDATA, as the portable tests run) keeps every
// file in the one folder, where nothing needs to move.
TEST(Places, LocalAppDataHoldsEveryFileAndNothingMoves) {
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file("duskpane-prefs.json"), "{}");
  EXPECT_TRUE(moveDataFilesOnce(false).empty());
  for (DataFile f : {DataFile::prefs, DataFile::history, DataFile::hold, DataFile::log})
    EXPECT_EQ(fs::path(dataFilePath(f)).parent_path(), env.dir());
  EXPECT_EQ(dptest::readFile(env.file("duskpane-prefs.json")), "{}");
}
