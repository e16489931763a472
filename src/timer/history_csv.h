#pragma once
// The focus history as CSV (RFC 4180): "date,focus_minutes,intervals", one
// row a day the history holds, oldest first, every line ended by CR LF.
#include <string>
#include <string_view>

#include "timer/focus_day.h"

namespace dp {

class FocusHistory;

// One field: quoted (its quotes doubled) when it holds a comma, a quote, a
// CR or a LF; as it is otherwise.
std::string csvField(std::string_view text);

// Focus in whole minutes, as the card shows it (seconds rounded, then the
// minutes they make).
std::string historyCsv(const DayTotals& days);

// The stored days of a history (read through its own loader), as CSV.
std::string historyCsv(FocusHistory& history);

}  // namespace dp
