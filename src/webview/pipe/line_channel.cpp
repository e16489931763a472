#include "webview/pipe/line_channel.h"

#include <windows.h>

#include <thread>

#include "base/log.h"

namespace dp::pipe {

namespace {
constexpr DWORD kReadChunk = 64 * 1024;
// A line longer than this is not a message of ours; it is dropped whole.
constexpr std::size_t kMaxLine = 32u * 1024 * 1024;
}  // namespace

// The reader thread cannot be interrupted while it waits in ReadFile, so it
// may outlive the shell; everything it touches lives here, kept alive by the
// thread's own reference, and the callbacks run under a lock that close() takes.
struct LineChannel::Shared {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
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

LineChannel::LineChannel() : shared_(std::make_shared<Shared>()) {
  shared_->in = GetStdHandle(STD_INPUT_HANDLE);
  shared_->out = GetStdHandle(STD_OUTPUT_HANDLE);
}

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
        DWORD got = 0;
        if (!s->in || !ReadFile(s->in, chunk.data(), kReadChunk, &got, nullptr) || got == 0) break;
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
  while (left > 0 && shared_->out) {
    DWORD put = 0;
    if (!WriteFile(shared_->out, p, static_cast<DWORD>(left), &put, nullptr) || put == 0) {
      logf("pipe: output write failed (%lu) with %d bytes left of %d", static_cast<unsigned long>(GetLastError()),
           static_cast<int>(left), static_cast<int>(framed.size()));
      return;
    }
    p += put;
    left -= put;
  }
}

void LineChannel::close() {
  std::lock_guard<std::mutex> lk(shared_->callMu);
  shared_->closed = true;
  shared_->onLine = nullptr;
  shared_->onEnd = nullptr;
}

}  // namespace dp::pipe
