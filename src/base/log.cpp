#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/fileio.h"

namespace dp {

namespace fs = std::filesystem;

namespace {

constexpr int kLogMode = 0644;
constexpr const char* kLogName = "duskpane.log";
constexpr const char* kOldSuffix = ".old";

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

std::mutex& logMu() {
  static std::mutex m;
  return m;
}

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

#ifndef _WIN32
// $XDG_CACHE_HOME when it is an absolute path (the XDG rule: a relative one is
// ignored), else $HOME/.cache; made (owner only) when missing, as the XDG rule
// asks of whoever writes there first. Empty when neither can be had.
std::string xdgCacheDir() {
  std::string dir;
  const char* x = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (x && x[0] == '/') {
    dir = withoutTrailingSep(x);
  } else if (home && home[0] == '/') {
    dir = withoutTrailingSep(home);
    dir += dir == "/" ? ".cache" : "/.cache";
  } else {
    return {};
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return {};
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return dir;
}
#endif

}  // namespace

std::string localCacheDir() {
#ifdef _WIN32
  // The wide environment keeps a user name outside the ANSI code page intact.
  const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
  if (v && *v) {
    try {
      return withoutTrailingSep(utf8FromPath(fs::path(v)));
    } catch (...) {
    }
  }
#else
  // LOCALAPPDATA first, as under Windows: the portable tests point the files
  // with it. A Linux session never sets it; there the folder is the XDG cache.
  const char* v = std::getenv("LOCALAPPDATA");
  if (v && *v) return withoutTrailingSep(v);
  std::string xdg = xdgCacheDir();
  if (!xdg.empty()) return xdg;
#endif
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

std::string logPath() { return localCacheDir() + kSep + kLogName; }

std::string logStamp(std::int64_t unixMillis) {
  std::int64_t secs = unixMillis / 1000;
  std::int64_t ms = unixMillis % 1000;
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

std::string logStamp(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch());
  return logStamp(static_cast<std::int64_t>(ms.count()));
}

void logf(const char* fmt, ...) {
  // Diagnosis only: whatever goes wrong here, the caller never hears of it.
  try {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);

    std::lock_guard<std::mutex> lk(logMu());
    std::string path = logPath();
    std::error_code ec;
    fs::path p = pathFromUtf8(path);
    auto size = fs::file_size(p, ec);
    if (!ec && size > kLogLimit) {
      fs::path old = p;
      old += kOldSuffix;
      fs::rename(p, old, ec);
    }
    std::string line = logStamp(std::chrono::system_clock::now());
    line += msg;
    line += '\n';
    appendOnce(path, line, kLogMode);
  } catch (...) {
  }
}

}  // namespace dp
