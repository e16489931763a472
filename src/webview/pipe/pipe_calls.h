#pragma once
// The pipe hosts' page calls: each runs on a thread of its own and writes
// its answer on the channel; they are counted, so that the host can wait for
// them before it goes, and refused once the host is closing.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "shell/shell.h"
#include "webview/call_id.h"
#include "webview/pipe/line_channel.h"

namespace dp::pipe {

class PipeCalls {
 public:
  explicit PipeCalls(LineChannel& channel) : channel_(channel) {}

  // Runs opts.dispatch(method, argsJson) on a new thread and writes the result
  // or error line; an error line at once when closing or without a thread.
  // `trace` logs each answer.
  void start(const WindowOptions& opts, CallId id, std::string method, std::string argsJson, bool trace);
  // No call starts after this returns.
  void close();
  bool closing() const;
  // Until no call runs, or the bound (negative: no bound); false on timeout.
  bool wait(std::chrono::milliseconds bound);

 private:
  void finished();

  LineChannel& channel_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;  // calls that may still touch the host
  bool closing_ = false;
};

}  // namespace dp::pipe
