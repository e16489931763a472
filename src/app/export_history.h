#pragma once
// What "Export history" answers the page: saved (with the file's name),
// cancelled, busy (a dialog is already open) or failed (with why).
#include <string>

namespace dp {

struct ExportOutcome {
  std::string outcome = "cancelled";
  std::string file;   // the name of the file written, without its folder
  std::string error;  // what went wrong
};

// {"outcome":"saved","file":"duskpane-history.csv","error":""}
std::string exportOutcomeJson(const ExportOutcome& o);

}  // namespace dp
