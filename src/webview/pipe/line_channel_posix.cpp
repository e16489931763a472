// LineChannel over file descriptors 0 and 1 (the Linux pipe host).
#include <cerrno>
#include <thread>

#include <unistd.h>

#include "base/log.h"
#include "webview/pipe/line_channel.h"

namespace dp::pipe {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
// A line longer than this is not a message of ours; it is dropped whole.
constexpr std::size_t kMaxLine = 32u * 1024 * 1024;
}  // namespace

// The reader thread cannot be interrupted while it waits in read(), so it
// may outlive the shell; everything it touches lives here, kept alive by the
// thread's own reference, and the callbacks run under a lock that close() takes.
struct LineChannel::Shared {
  int in = 0;
  int out = 1;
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
  std::thread([s = shared_] {
    try {
      std::string pending;
      std::string chunk(kReadChunk, '\0');
      bool skipping = false;  // inside an over-long line
      for (;;) {
        const ssize_t n = ::read(s->in, chunk.data(), kReadChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < got; ++i) {
          if (chunk[i] != '\n') continue;
          if (!skipping) {
            pending.append(chunk, start, i - start);
            if (!pending.empty() && pending.back() == '\r') pending.pop_back();
            if (!pending.empty()) s->deliver(std::move(pending));
          }
          pending.clear();
          skipping = false;
          start = i + 1;
        }
        if (!skipping) pending.append(chunk, start, got - start);
        if (pending.size() > kMaxLine) {
          logf("pipe: dropped an input line longer than %d bytes", static_cast<int>(kMaxLine));
          pending.clear();
          skipping = true;
        }
      }
      if (!skipping && !pending.empty()) s->deliver(std::move(pending));
      s->ended();
    } catch (const std::exception& e) {
      logf("panic in pipe reader: %s", e.what());
      s->ended();
    } catch (...) {
      logf("panic in pipe reader: unknown fault");
      s->ended();
    }
  }).detach();
}

void LineChannel::write(const std::string& line) {
  std::string framed = line;
  framed += '\n';
  std::lock_guard<std::mutex> lk(shared_->writeMu);
  const char* p = framed.data();
  std::size_t left = framed.size();
  while (left > 0) {
    const ssize_t put = ::write(shared_->out, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the harness is gone (SIGPIPE is ignored by the host)
    p += put;
    left -= static_cast<std::size_t>(put);
  }
}

void LineChannel::close() {
  std::lock_guard<std::mutex> lk(shared_->callMu);
  shared_->closed = true;
  shared_->onLine = nullptr;
  shared_->onEnd = nullptr;
}

}  // namespace dp::pipe
