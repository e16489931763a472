#include "webview/pipe/pipe_calls.h"

#include <exception>

#include "base/log.h"
#include "webview/pipe/line_io.h"
#include "webview/pipe/protocol.h"
#include "webview/run_call.h"

namespace dp::pipe {

void PipeCalls::start(const WindowOptions& opts, CallId id, std::string method, std::string argsJson, bool trace) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (closing_) {
      channel_.write(errorLine(id, "the program is closing"));
      return;
    }
    ++running_;
  }
  auto worker = [this, dispatch = opts.dispatch, id, method, argsJson = std::move(argsJson), trace] {
    const CallResult r = runCall(&dispatch, method, argsJson);
    channel_.write(r.ok ? resultLine(id, r.json.empty() ? "null" : r.json) : errorLine(id, r.error));
    if (trace) logf("pipe: answered %s", method.c_str());
    finished();
  };
  bool started = false;
  try {
    started = io::startThread(std::move(worker));
  } catch (const std::exception& e) {
    logf("pipe: no thread for call %s: %s", method.c_str(), e.what());
  }
  if (!started) {
    // No thread to run it: answer now, and do not leave the count waiting.
    logf("pipe: no thread for call %s", method.c_str());
    finished();
    channel_.write(errorLine(id, "the program could not run the call"));
  }
}

void PipeCalls::finished() {
  // The last touch of the host; notified under the lock, because the host
  // may go as soon as its wait sees the count at zero.
  std::lock_guard<std::mutex> lk(mu_);
  --running_;
  cv_.notify_all();
}

void PipeCalls::close() {
  std::lock_guard<std::mutex> lk(mu_);
  closing_ = true;
}

bool PipeCalls::closing() const {
  std::lock_guard<std::mutex> lk(mu_);
  return closing_;
}

bool PipeCalls::wait(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lk(mu_);
  auto none = [this] { return running_ == 0; };
  if (bound.count() < 0) {
    cv_.wait(lk, none);
    return true;
  }
  return cv_.wait_for(lk, bound, none);
}

}  // namespace dp::pipe
