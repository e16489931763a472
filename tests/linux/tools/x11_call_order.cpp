// Preloaded into the program by the session tests: notes, per process, whether
// the program itself switched Xlib's threads on before the first display was
// opened or the first error handler set. Only a call made from the executable
// counts: libX11 1.8 calls XInitThreads from its own constructor, 1.7 does
// not, and the program must not rely on the first. The note goes to the file
// DP_XORDER_FILE names, one line per process: "<pid> <first call> inited=<0|1>".
#include <dlfcn.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct _XDisplay;
using XErrorHandlerFn = int (*)(_XDisplay*, void*);

namespace {

std::atomic<bool> inited{false};
std::atomic<bool> noted{false};

void note(const char* call) {
  if (noted.exchange(true)) return;
  const char* path = std::getenv("DP_XORDER_FILE");
  if (!path || !*path) return;
  char line[128];
  const int n = std::snprintf(line, sizeof line, "%d %s inited=%d\n", static_cast<int>(::getpid()), call,
                              inited.load() ? 1 : 0);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t w = ::write(fd, line, static_cast<std::size_t>(n));
  ::close(fd);
}

// Whether an address lies in the executable (not in a library).
bool inExecutable(const void* addr) {
  Dl_info info{};
  if (!::dladdr(addr, &info) || !info.dli_fname) return false;
  char mine[PATH_MAX] = {0}, self[PATH_MAX] = {0};
  if (!::realpath("/proc/self/exe", self)) return false;
  if (info.dli_fname[0] && ::realpath(info.dli_fname, mine) && std::strcmp(mine, self) == 0) return true;
  // The executable's own entry in the link map has an empty name.
  struct Find {
    const void* base = nullptr;
  } f;
  ::dl_iterate_phdr(
      [](dl_phdr_info* i, std::size_t, void* data) {
        auto* out = static_cast<Find*>(data);
        if (!out->base && (!i->dlpi_name || !*i->dlpi_name)) out->base = reinterpret_cast<const void*>(i->dlpi_addr);
        return 0;
      },
      &f);
  return f.base && info.dli_fbase == f.base;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int XInitThreads() {
  if (inExecutable(__builtin_return_address(0))) inited = true;
  static auto f = real<int (*)()>("XInitThreads");
  return f ? f() : 0;
}

_XDisplay* XOpenDisplay(const char* name) {
  note("XOpenDisplay");
  static auto f = real<_XDisplay* (*)(const char*)>("XOpenDisplay");
  return f ? f(name) : nullptr;
}

XErrorHandlerFn XSetErrorHandler(XErrorHandlerFn h) {
  note("XSetErrorHandler");
  static auto f = real<XErrorHandlerFn (*)(XErrorHandlerFn)>("XSetErrorHandler");
  return f ? f(h) : nullptr;
}
}
