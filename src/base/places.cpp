#include "base/places.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/fileio.h"
#include "base/log.h"

namespace dp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefsName = "duskpane-prefs.json";
constexpr const char* kHistoryName = "duskpane-history.json";
constexpr const char* kHoldName = "duskpane-hold.json";
constexpr const char* kLogName = "duskpane.log";
constexpr const char* kOldSuffix = ".old";
constexpr const char* kTmpSuffix = ".tmp";
constexpr const char* kAppFolder = "duskpane";
// Larger than any file of ours can grow (the log rotates at half a MiB):
// something this large at the old place is not ours to carry over.
constexpr std::size_t kMoveLimit = std::size_t{16} << 20;
constexpr int kPrivateMode = 0600;
constexpr int kLogMode = 0644;

#ifdef _WIN32
constexpr char kSep = '\\';
bool isSep(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSep = '/';
bool isSep(char c) { return c == '/'; }
#endif

// "C:\x\" and "/tmp/" lose the separator; a bare root ("/", "C:\") keeps it.
std::string withoutTrailingSep(std::string s) {
  while (s.size() > 1 && isSep(s.back()) && s[s.size() - 2] != ':') s.pop_back();
  return s;
}

std::string tempDir() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (!ec) {
    try {
      return withoutTrailingSep(utf8FromPath(tmp));
    } catch (...) {
    }
  }
#ifdef _WIN32
  return ".";
#else
  const char* t = std::getenv("TMPDIR");
  return withoutTrailingSep(t && *t ? t : "/tmp");
#endif
}

#ifdef _WIN32
std::string localAppData() {
  // The wide environment keeps a user name outside the ANSI code page intact.
  const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
  if (v && *v) {
    try {
      return withoutTrailingSep(utf8FromPath(fs::path(v)));
    } catch (...) {
    }
  }
  return {};
}
#else
std::string localAppData() {
  const char* v = std::getenv("LOCALAPPDATA");
  return v && *v ? withoutTrailingSep(v) : std::string{};
}

// Made owner-only when missing, as the XDG rule asks of whoever writes there
// first; false when it cannot be had.
bool ensureFolder(const std::string& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir, ec);
  if (ec) return false;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return true;
}

// $<variable> when it is an absolute path (the XDG rule: a relative one is
// ignored), else $HOME/<fallback>; empty when neither can be had.
std::string xdgBase(const char* variable, const char* fallback) {
  const char* x = std::getenv(variable);
  if (x && x[0] == '/') return withoutTrailingSep(x);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  std::string dir = withoutTrailingSep(home);
  if (dir != "/") dir += '/';
  return dir + fallback;
}

// The program's own folder beneath an XDG base, made when missing; the
// temporary folder when it cannot be.
std::string xdgAppDir(const char* variable, const char* fallback) {
  if (std::string v = localAppData(); !v.empty()) return v;
  std::string base = xdgBase(variable, fallback);
  if (base.empty()) return tempDir();
  std::string dir = base + '/' + kAppFolder;
  return ensureFolder(base) && ensureFolder(dir) ? dir : tempDir();
}
#endif

const char* fileName(DataFile f) {
  switch (f) {
    case DataFile::prefs: return kPrefsName;
    case DataFile::history: return kHistoryName;
    case DataFile::hold: return kHoldName;
    case DataFile::log: return kLogName;
  }
  return kLogName;
}

std::string folderOf(DataFile f) { return f == DataFile::prefs ? configDir() : stateDir(); }

// Moves that failed in this process: new path -> the old one still in use.
std::mutex movesMu;
std::vector<std::pair<std::string, std::string>>& failedMoves() {
  static std::vector<std::pair<std::string, std::string>> v;
  return v;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(pathFromUtf8(path), ec);
}

}  // namespace

std::string localCacheDir() {
  if (std::string v = localAppData(); !v.empty()) return v;
#ifndef _WIN32
  // A Linux session never sets LOCALAPPDATA; there the folder is the XDG cache.
  std::string base = xdgBase("XDG_CACHE_HOME", ".cache");
  if (!base.empty() && ensureFolder(base)) return base;
#endif
  return tempDir();
}

std::string configDir() {
#ifdef _WIN32
  return localCacheDir();
#else
  return xdgAppDir("XDG_CONFIG_HOME", ".config");
#endif
}

std::string stateDir() {
#ifdef _WIN32
  return localCacheDir();
#else
  return xdgAppDir("XDG_STATE_HOME", ".local/state");
#endif
}

std::string joinPath(const std::string& dir, const char* name) { return dir + kSep + name; }

std::string dataFilePath(DataFile f) {
  std::string path = joinPath(folderOf(f), fileName(f));
  std::lock_guard<std::mutex> lk(movesMu);
  for (const auto& [to, from] : failedMoves())
    if (to == path) return from;
  return path;
}

MoveOutcome moveFileOnce(const std::string& from, const std::string& to, int mode) {
  try {
    if (from == to || !exists(from)) return MoveOutcome::nothing;
    if (exists(to)) return MoveOutcome::keptNew;
    std::string bytes;
    if (readAtMost(from, kMoveLimit, bytes) != ReadStatus::ok) return MoveOutcome::failed;
    const std::string tmp = to + kTmpSuffix;
    int err;
    {
      NewFile f;
      err = f.create(tmp, mode);
      if (err) return MoveOutcome::failed;  // the name may be someone else's: left alone
      err = f.write(bytes);
      if (!err) err = f.flush();
      if (!err) err = f.close();
    }
    if (!err) err = replaceFile(tmp, to);
    if (err) {
      removeFile(tmp);
      return MoveOutcome::failed;
    }
    // The new copy is whole on the disk: only now may the old one go.
    removeFile(from);
    return MoveOutcome::moved;
  } catch (...) {
    return MoveOutcome::failed;
  }
}

std::vector<std::string> moveDataFilesOnce(bool log) {
  std::vector<std::string> lines;
  try {
    const std::string old = localCacheDir();
    struct Item {
      DataFile file;
      const char* suffix;
      int mode;
    };
    const Item items[] = {{DataFile::prefs, "", kPrivateMode},
                          {DataFile::history, "", kPrivateMode},
                          {DataFile::log, "", kLogMode},
                          {DataFile::log, kOldSuffix, kLogMode}};
    for (const Item& it : items) {
      std::string name = std::string(fileName(it.file)) + it.suffix;
      std::string from = joinPath(old, name.c_str());
      if (!exists(from)) {
        // Nothing to bring over: no new folder is made for it (every start,
        // a --version included, passes here).
        std::lock_guard<std::mutex> lk(movesMu);
        std::erase_if(failedMoves(), [&](const auto& m) { return m.second == from; });
        continue;
      }
      std::string to = joinPath(folderOf(it.file), name.c_str());
      const MoveOutcome done = moveFileOnce(from, to, it.mode);
      {
        std::lock_guard<std::mutex> lk(movesMu);
        std::erase_if(failedMoves(), [&](const auto& m) { return m.first == to; });
        if (done == MoveOutcome::failed) failedMoves().emplace_back(to, from);
      }
      if (done == MoveOutcome::moved) lines.push_back("moved " + name + " from the cache folder to " + to);
      if (done == MoveOutcome::failed)
        lines.push_back("could not move " + name + " out of the cache folder; it stays in use there");
    }
  } catch (...) {
  }
  if (log)
    for (const std::string& l : lines) logf("%s", l.c_str());
  return lines;
}

}  // namespace dp
