#pragma once
// JSON lines over the process's standard input and output. Reading runs on a
// thread of its own; writes from any thread are serialised so lines never
// interleave.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dp::pipe {

class LineChannel {
 public:
  LineChannel();
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Calls onLine for each line read and onEnd once at end of input. Neither is
  // called any more once close() has returned.
  void startReading(std::function<void(std::string)> onLine, std::function<void()> onEnd);
  // Appends the line feed. A broken output (harness gone) is ignored.
  void write(const std::string& line);
  void close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dp::pipe
