/*
 * Appends time-stamped lines to the log file, one line per call, under one process-wide mutex.
 * Once the file passes kLogLimit it is renamed to a single ".old" generation before the next line
 * is written. Messages are formatted before the lock is taken, and every failure is swallowed.
 */
#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/fileio.h"
#include "base/places.h"

namespace dp {

namespace fs = std::filesystem;

namespace {

constexpr int kLogMode = 0644;
constexpr const char* kOldSuffix = ".old";

std::mutex& logMu() {
  static std::mutex m;
  return m;
}

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  // The list is walked twice, once to measure and once to fill, so the first pass uses a copy.
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  // For example, a 600-byte message overflows the 512-byte buffer. A 601-byte string is filled,
  // then resized to 600 to drop the terminator.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace

std::string logPath() { return dataFilePath(DataFile::log); }

std::string logStamp(std::int64_t unixMillis) {
  std::int64_t secs = unixMillis / 1000;
  std::int64_t ms = unixMillis % 1000;
  // Division truncates toward zero, so -1 ms gives secs 0 and ms -1. It becomes secs -1 and ms
  // 999, one millisecond before the epoch.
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
    // The path is looked up on every line, so a later change in where the log lives takes effect
    // at once.
    std::string path = logPath();
    std::error_code ec;
    fs::path p = pathFromUtf8(path);
    auto size = fs::file_size(p, ec);
    // The size is checked before appending, so the file can pass the limit by one line before it
    // moves. A missing file sets ec and is not renamed.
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
