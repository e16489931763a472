#include "timer/history_csv.h"

#include <algorithm>

#include "timer/history.h"

namespace dp {

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string historyCsv(const DayTotals& days) {
  std::string out = "date,focus_minutes,intervals\r\n";
  for (const auto& [day, t] : days) {
    const std::int64_t sec = (std::clamp<std::int64_t>(t.focusMs, 0, kDayFocusCapMs) + 500) / 1000;
    out += csvField(dayText(day));
    out += ',';
    out += csvField(std::to_string(sec / 60));
    out += ',';
    out += csvField(std::to_string(std::max<std::int64_t>(t.intervals, 0)));
    out += "\r\n";
  }
  return out;
}

std::string historyCsv(FocusHistory& history) {
  DayTotals days;
  // The last year up to today, as the file keeps it; a day that holds
  // nothing is no day of the history.
  for (const DaySummary& d : history.lastDays(static_cast<int>(kHistoryKeepDays))) {
    if (d.total.focusMs > 0 || d.total.intervals > 0) days.emplace(d.day, d.total);
  }
  return historyCsv(days);
}

}  // namespace dp
