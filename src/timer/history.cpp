#include "timer/history.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/fileio.h"
#include "base/log.h"
#include "timer/prefs.h"

namespace dp {

namespace {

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

bool decodeHistory(std::string_view bytes, DayTotals& out) {
  if (bytes.size() > kHistoryMaxBytes) return false;
  json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto it = doc.find("days");
  if (it == doc.end() || !it->is_array()) return false;
  DayTotals days;
  for (const json& e : *it) {
    if (!e.is_object()) return false;
    auto d = e.find("day"), f = e.find("focusMs"), n = e.find("intervals");
    if (d == e.end() || f == e.end() || n == e.end() || !d->is_string()) return false;
    std::int64_t day = 0;
    DayTotal t;
    if (!dayFromText(d->get<std::string>(), day)) return false;
    if (!wholeNumber(*f, t.focusMs) || !wholeNumber(*n, t.intervals)) return false;
    if (t.focusMs > 2 * kMsPerDay) return false;  // a day holds no more (a clock set back included)
    if (!days.emplace(day, t).second) return false;
  }
  out = std::move(days);
  return true;
}

std::string encodeHistory(const DayTotals& days) {
  std::string s = "{\"days\":[";
  bool first = true;
  for (const auto& [day, t] : days) {
    if (!first) s += ',';
    first = false;
    s += "{\"day\":\"" + dayText(day) + "\",\"focusMs\":" + std::to_string(t.focusMs) +
         ",\"intervals\":" + std::to_string(t.intervals) + "}";
  }
  s += "]}";
  return s;
}

void pruneHistory(DayTotals& days, std::int64_t today) {
  days.erase(days.begin(), days.lower_bound(today - kHistoryKeepDays + 1));
}

std::int64_t localNowMs() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return ms;
#else
  if (!localtime_r(&t, &tm)) return ms;
#endif
  const std::int64_t day = daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                         static_cast<unsigned>(tm.tm_mday));
  return ((day * 24 + tm.tm_hour) * 60 + tm.tm_min) * 60000 + static_cast<std::int64_t>(tm.tm_sec) * 1000 +
         ms % 1000;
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
      logf("history file larger than %zu bytes; starting empty", kHistoryMaxBytes);
      return;
    case ReadStatus::cannotOpen:
    case ReadStatus::failed:
      // A file that is there but cannot be read now (held open by another
      // program) is not replaced by this run's days alone: try again later.
      loaded_ = false;
      return;
  }
  DayTotals read;
  if (!decodeHistory(bytes, read)) {
    logf("history file unreadable (%zu bytes); starting empty", bytes.size());
    return;
  }
  // What this run credited before the first use stays on top.
  for (const auto& [day, t] : days_) {
    read[day].focusMs += t.focusMs;
    read[day].intervals += t.intervals;
  }
  days_ = std::move(read);
}

bool FocusHistory::observe(const std::function<FocusObservation()>& look) {
  std::lock_guard<std::mutex> lk(mu_);
  ensureLoadedLocked();
  FocusObservation o = look();
  o.localMs = localNow();
  return tracker_.observe(o, days_);
}

void FocusHistory::save() {
  std::lock_guard<std::mutex> slk(saveMu_);
  DayTotals copy;
  {
    std::lock_guard<std::mutex> lk(mu_);
    ensureLoadedLocked();
    pruneHistory(days_, dayOf(localNow()));
    if (!loaded_) return;
    copy = days_;
  }
  std::string why;
  if (!writeFileAtomic(path(), encodeHistory(copy), &why)) logf("saving history failed: %s", why.c_str());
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

}  // namespace dp
