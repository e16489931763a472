// The bound-method dispatcher against the test fakes. Input: a method name,
// a line feed, then the arguments as text. Every call is answered exactly once,
// either with readable JSON or with a reason; a refused call changes nothing
// (no state change, no post, no file written).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app_fakes.h"
#include "app/dispatch.h"
#include "app/state.h"
#include "fuzz_check.h"
#include "timer/prefs.h"

using namespace dp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fake::Rig* rig = [] {
    auto* r = new fake::Rig();  // lives for the process: the App's tasks must not end mid-run
    r->ops.list = {{"4096", "Editor", ""}, {"8192", "Mail", ""}};
    return r;
  }();
  static const std::string path = prefsPath();

  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string method = nl == std::string::npos ? input : input.substr(0, nl);
  const std::string args = nl == std::string::npos ? std::string() : input.substr(nl + 1);

  const std::string stateBefore = stateJson(rig->app.stateNow());
  const std::string fileBefore = fake::readFile(path);
  const std::size_t postsBefore = rig->ops.postsNow().size();

  const CallResult r = dispatchCall(rig->app, method, args);

  if (r.ok) {
    FUZZ_CHECK(r.error.empty(), "an answer with both a result and an error");
    FUZZ_CHECK(!nlohmann::json::parse(r.json, nullptr, false).is_discarded(), "unreadable result: %s",
               r.json.c_str());
  } else {
    FUZZ_CHECK(!r.error.empty(), "a refusal without a reason");
    FUZZ_CHECK(stateJson(rig->app.stateNow()) == stateBefore, "refused %s changed the state", method.c_str());
    FUZZ_CHECK(fake::readFile(path) == fileBefore, "refused %s changed the file", method.c_str());
    FUZZ_CHECK(rig->ops.postsNow().size() == postsBefore, "refused %s posted", method.c_str());
  }
  // The posts stay bounded over a long run.
  if (rig->ops.postsNow().size() > 10000) rig->ops.clearRecords();
  rig->shell.clearRecords();
  return 0;
}
