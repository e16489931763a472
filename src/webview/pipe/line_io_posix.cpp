// Standard input and output (file descriptors 0 and 1) of the Linux pipe host.
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "webview/pipe/line_io.h"

namespace dp::pipe::io {

std::size_t readInput(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(0, buf, n);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

bool writeOutput(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(1, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;  // the harness is gone (SIGPIPE is ignored by the host)
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool startThread(std::function<void()> job) {
  try {
    std::thread(std::move(job)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace dp::pipe::io
