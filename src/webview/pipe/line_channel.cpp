#include "webview/pipe/line_channel.h"

#include <exception>
#include <string>

#include "base/log.h"
#include "webview/pipe/line_io.h"
#include "webview/pipe/line_splitter.h"

namespace dp::pipe {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
// A line longer than this is not a message of ours; it is dropped whole.
constexpr std::size_t kMaxLine = 32u * 1024 * 1024;
}  // namespace

// The reader thread cannot be interrupted while it waits for input, so it
// may outlive the shell; everything it touches lives here, kept alive by the
// thread's own reference, and the callbacks run under a lock that close() takes.
struct LineChannel::Shared {
  std::mutex writeMu;
  std::mutex callMu;
  bool closed = false;
  std::function<void(std::string)> onLine;
  std::function<void()> onEnd;

  void deliver(std::string line) {
    std::lock_guard<std::mutex> lk(callMu);
    if (!closed && onLine) onLine(std::move(line));
  }
  void ended() {
    std::lock_guard<std::mutex> lk(callMu);
    if (!closed && onEnd) onEnd();
  }
};

LineChannel::LineChannel() : shared_(std::make_shared<Shared>()) {}

LineChannel::~LineChannel() { close(); }

void LineChannel::startReading(std::function<void(std::string)> onLine, std::function<void()> onEnd) {
  {
    std::lock_guard<std::mutex> lk(shared_->callMu);
    shared_->onLine = std::move(onLine);
    shared_->onEnd = std::move(onEnd);
  }
  const bool started = io::startThread([s = shared_] {
    try {
      LineSplitter lines(kMaxLine);
      std::string chunk(kReadChunk, '\0');
      auto deliver = [&s](std::string line) { s->deliver(std::move(line)); };
      for (;;) {
        const std::size_t got = io::readInput(chunk.data(), kReadChunk);
        if (got == 0) break;
        for (int n = lines.feed(chunk.data(), got, deliver); n > 0; --n) {
          logf("pipe: dropped an input line longer than %d bytes", static_cast<int>(kMaxLine));
        }
      }
      lines.finish(deliver);
      s->ended();
    } catch (const std::exception& e) {
      logf("panic in pipe reader: %s", e.what());
      s->ended();
    } catch (...) {
      logf("panic in pipe reader: unknown fault");
      s->ended();
    }
  });
  if (!started) {
    logf("pipe: no thread to read the input");
    shared_->ended();
  }
}

void LineChannel::write(const std::string& line) {
  std::string framed = line;
  framed += '\n';
  std::lock_guard<std::mutex> lk(shared_->writeMu);
  io::writeOutput(framed.data(), framed.size());
}

void LineChannel::close() {
  std::lock_guard<std::mutex> lk(shared_->callMu);
  shared_->closed = true;
  shared_->onLine = nullptr;
  shared_->onEnd = nullptr;
}

}  // namespace dp::pipe
