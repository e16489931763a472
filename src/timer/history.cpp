#include "timer/history.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/fileio.h"
#include "base/log.h"
#include "timer/daily_goal.h"
#include "timer/prefs.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dp {

namespace {

#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
#else
constexpr int kNoSuchFile = ENOENT;
#endif

using json = nlohmann::json;

bool wholeNumber(const json& j, std::int64_t& out) {
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (j.is_number_integer()) {
    out = j.get<std::int64_t>();
    return out >= 0;
  }
  return false;
}

}  // namespace

std::string historyPath() { return dataFilePath(DataFile::history); }

bool decodeHistory(std::string_view bytes, DayTotals& out, std::size_t* dropped) {
  if (bytes.size() > kHistoryMaxBytes) return false;
  json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto it = doc.find("days");
  if (it == doc.end() || !it->is_array()) return false;
  DayTotals days;
  std::size_t bad = 0;
  for (const json& e : *it) {
    auto keep = [&] {
      if (!e.is_object()) return false;
      auto d = e.find("day"), f = e.find("focusMs"), n = e.find("intervals");
      if (d == e.end() || f == e.end() || n == e.end() || !d->is_string()) return false;
      std::int64_t day = 0;
      DayTotal t;
      if (!dayFromText(d->get<std::string>(), day)) return false;
      if (!wholeNumber(*f, t.focusMs) || !wholeNumber(*n, t.intervals)) return false;
      if (t.focusMs > kDayFocusCapMs || t.intervals > kDayIntervalsCap) return false;
      return days.emplace(day, t).second;
    };
    if (!keep()) ++bad;
  }
  if (dropped) *dropped = bad;
  out = std::move(days);
  return true;
}

std::string encodeHistory(const DayTotals& days) {
  std::string s = "{\"days\":[";
  bool first = true;
  for (const auto& [day, t] : days) {
    if (!first) s += ',';
    first = false;
    s += "{\"day\":\"" + dayText(day) + "\",\"focusMs\":" +
         std::to_string(std::clamp<std::int64_t>(t.focusMs, 0, kDayFocusCapMs)) +
         ",\"intervals\":" + std::to_string(std::clamp<std::int64_t>(t.intervals, 0, kDayIntervalsCap)) + "}";
  }
  s += "]}";
  return s;
}

void pruneHistory(DayTotals& days, std::int64_t today) {
  while (days.size() > static_cast<std::size_t>(kHistoryKeepDays)) days.erase(days.begin());
  if (days.empty()) return;
  // A today far past every stored day is as likely a clock set ahead as a
  // year away from the program: the newest stored day stands in for it.
  const std::int64_t ref = std::min(today, days.rbegin()->first);
  days.erase(days.begin(), days.lower_bound(ref - kHistoryKeepDays + 1));
}

std::int64_t localNowMs() {
  using namespace std::chrono;
#ifdef _WIN32
  // The system's own local time, in its zone as it is now (the C runtime
  // reads the zone once).
  SYSTEMTIME st{};
  GetLocalTime(&st);
  const std::int64_t day = daysFromCivil(st.wYear, st.wMonth, st.wDay);
  return ((day * 24 + st.wHour) * 60 + st.wMinute) * 60000 + static_cast<std::int64_t>(st.wSecond) * 1000 +
         st.wMilliseconds;
#else
  const auto now = system_clock::now();
  const std::int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  // localtime_r keeps the zone it first read; tzset looks again (TZ, or
  // /etc/localtime when that file changed). One thread at a time: glibc
  // locks inside, but ThreadSanitizer cannot see that lock and would take
  // the zone text it frees and copies for a race.
  static std::mutex zoneMu;
  std::tm tm{};
  {
    std::lock_guard<std::mutex> lk(zoneMu);
    tzset();
    if (!localtime_r(&t, &tm)) return ms;
  }
  const std::int64_t day = daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                         static_cast<unsigned>(tm.tm_mday));
  return ((day * 24 + tm.tm_hour) * 60 + tm.tm_min) * 60000 + static_cast<std::int64_t>(tm.tm_sec) * 1000 +
         ms % 1000;
#endif
}

FocusHistory::FocusHistory(std::string path) : path_(std::move(path)) {}

std::string FocusHistory::path() const { return path_.empty() ? historyPath() : path_; }

void FocusHistory::ensureLoadedLocked() {
  if (loaded_) return;
  loaded_ = true;
  std::string bytes;
  switch (readAtMost(path(), kHistoryMaxBytes, bytes)) {
    case ReadStatus::ok:
      break;
    case ReadStatus::missing:
      return;
    case ReadStatus::tooLarge:
      logf("history file larger than %zu bytes; starting empty, the file goes aside at the next save",
           kHistoryMaxBytes);
      moveAside_ = true;
      return;
    case ReadStatus::cannotOpen:
    case ReadStatus::failed:
      // A file that is there but cannot be read now (held open by another
      // program) is not replaced by this run's days alone: try again later.
      loaded_ = false;
      return;
  }
  DayTotals read;
  std::size_t dropped = 0;
  if (!decodeHistory(bytes, read, &dropped)) {
    logf("history file unreadable (%zu bytes); starting empty, the file goes aside at the next save", bytes.size());
    moveAside_ = true;
    return;
  }
  if (dropped > 0) {
    logf("history file: %zu unreadable entries left out; the file goes aside at the next save", dropped);
    moveAside_ = true;
  }
  // What this run credited before the first use stays on top.
  for (const auto& [day, t] : days_) {
    DayTotal& r = read[day];
    r.focusMs = std::min(kDayFocusCapMs, r.focusMs + t.focusMs);
    r.intervals = std::min(kDayIntervalsCap, r.intervals + t.intervals);
  }
  days_ = std::move(read);
}

bool FocusHistory::observe(const std::function<FocusObservation()>& look) {
  std::lock_guard<std::mutex> lk(mu_);
  ensureLoadedLocked();
  FocusObservation o = look();
  o.localMs = localNow();
  const std::int64_t before = tracker_.credited();
  const bool ended = tracker_.observe(o, days_);
  unsavedMs_ += tracker_.credited() - before;
  return ended || unsavedMs_ >= kHistorySaveEveryMs;
}

void FocusHistory::save() {
  std::lock_guard<std::mutex> slk(saveMu_);
  DayTotals copy;
  bool aside = false;
  {
    std::lock_guard<std::mutex> lk(mu_);
    ensureLoadedLocked();
    pruneHistory(days_, dayOf(localNow()));
    if (!loaded_) return;
    copy = days_;
    aside = moveAside_;
    unsavedMs_ = 0;
  }
  const std::string file = path();
  std::string why;
  if (aside) {
    // The one older copy is replaced; should that fail, the file stays too.
    if (const int err = replaceFile(file, file + ".bad"); err != 0 && err != kNoSuchFile) {
      logf("moving the unreadable history file aside failed (%d); it stays as it is", err);
      return;
    }
    std::lock_guard<std::mutex> lk(mu_);
    moveAside_ = false;
  }
  if (!writeFileAtomic(file, encodeHistory(copy), &why)) logf("saving history failed: %s", why.c_str());
}

DayTotal FocusHistory::today() {
  const std::int64_t day = dayOf(localNow());
  std::lock_guard<std::mutex> lk(mu_);
  ensureLoadedLocked();
  auto it = days_.find(day);
  return it == days_.end() ? DayTotal{} : it->second;
}

std::vector<DaySummary> FocusHistory::lastDays(int n) {
  const std::int64_t today = dayOf(localNow());
  std::lock_guard<std::mutex> lk(mu_);
  ensureLoadedLocked();
  std::vector<DaySummary> out;
  for (std::int64_t d = today - n + 1; d <= today; ++d) {
    auto it = days_.find(d);
    out.push_back(DaySummary{d, it == days_.end() ? DayTotal{} : it->second});
  }
  return out;
}

std::int64_t FocusHistory::goalStreak(std::int64_t goalMin) {
  const std::int64_t today = dayOf(localNow());
  std::lock_guard<std::mutex> lk(mu_);
  ensureLoadedLocked();
  return dp::goalStreak(days_, today, goalMin);
}

}  // namespace dp
