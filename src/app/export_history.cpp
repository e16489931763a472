// "Export history": the history as CSV, saved where the user says through
// the system's own dialog. The page never names the path.
#include "app/export_history.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/fileio.h"
#include "base/log.h"
#include "timer/history_csv.h"
#include "timer/prefs.h"

namespace dp {

namespace {

constexpr const char* kSuggestedName = "duskpane-history.csv";

// One dialog at a time: a second click while it is open changes nothing.
std::atomic<bool> exporting{false};

}  // namespace

std::string exportOutcomeJson(const ExportOutcome& o) {
  nlohmann::ordered_json j;
  j["outcome"] = o.outcome;
  j["file"] = o.file;
  j["error"] = o.error;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ExportOutcome App::ExportHistory() {
  ExportOutcome r;
  if (exporting.exchange(true)) {
    r.outcome = "busy";
    return r;
  }
  struct Done {
    ~Done() { exporting.store(false); }
  } done;
  WindowShell* sh = shell();
  const std::string path = sh ? sh->chooseSavePath(kSuggestedName) : std::string();
  if (path.empty()) return r;
  std::string why;
  if (!writeFileAtomic(path, historyCsv(history), &why)) {
    logf("exporting history failed: %s", why.c_str());
    r.outcome = "failed";
    r.error = why;
    return r;
  }
  r.outcome = "saved";
  r.file = utf8FromPath(pathFromUtf8(path).filename());
  return r;
}

}  // namespace dp
