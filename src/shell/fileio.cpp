/*
 * Whole-file helpers over the C runtime's descriptor calls, with one set of open, read, write and
 * close wrappers per platform chosen at compile time. Paths arrive as UTF-8; on Windows they are
 * widened through pathFromUtf8 and opened with _wopen, elsewhere they go to open as bytes.
 * Descriptors are opened non-inheritable and each public function closes its descriptor before
 * returning once the open succeeded.
 */
#include "shell/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dp {

namespace {

#ifdef _WIN32
// The C runtime's mode bits carry only read/write for the owner; the rest of
// a POSIX mode has no meaning there.
int openFile(const std::string& path, int flags, int /*mode*/) {
  std::wstring w;
  // Any exception from the conversion becomes -1, so callers see an ordinary open failure and
  // nothing escapes.
  try {
    w = pathFromUtf8(path).wstring();
  } catch (...) {
    return -1;
  }
  return _wopen(w.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
constexpr int kAppend = _O_WRONLY | _O_APPEND | _O_CREAT;
constexpr int kTruncate = _O_WRONLY | _O_CREAT | _O_TRUNC;
constexpr int kRead = _O_RDONLY;
long long writeSome(int fd, const char* p, std::size_t n) {
  // _write takes an unsigned count and returns an int, so a request above INT_MAX is cut to
  // INT_MAX and the caller sees a short count: writeWhole then writes the rest, appendOnce reports
  // false.
  return _write(fd, p, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}
long long readSome(int fd, char* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n));
}
void closeFile(int fd) { _close(fd); }
#else
int openFile(const std::string& path, int flags, int mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}
constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT;
constexpr int kTruncate = O_WRONLY | O_CREAT | O_TRUNC;
constexpr int kRead = O_RDONLY;
long long writeSome(int fd, const char* p, std::size_t n) { return ::write(fd, p, n); }
long long readSome(int fd, char* p, std::size_t n) { return ::read(fd, p, n); }
void closeFile(int fd) { ::close(fd); }
#endif

}  // namespace

std::filesystem::path pathFromUtf8(const std::string& utf8) {
  // Copying into a u8string makes the path read the bytes as UTF-8 rather than in the narrow
  // locale encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8FromPath(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

bool appendOnce(const std::string& path, std::string_view bytes, int mode) {
  int fd = openFile(path, kAppend, mode);
  if (fd < 0) return false;
  long long n = writeSome(fd, bytes.data(), bytes.size());
  closeFile(fd);
  // A short write counts as failure, though the bytes that were written stay in the file.
  return n == static_cast<long long>(bytes.size());
}

bool writeWhole(const std::string& path, std::string_view bytes, int mode) {
  int fd = openFile(path, kTruncate, mode);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    long long n = writeSome(fd, bytes.data(), bytes.size());
    // A write that makes no progress would loop forever, so it ends the loop as a failure, leaving
    // the file truncated with only part of the bytes.
    if (n <= 0) {
      ok = false;
      break;
    }
    // Advances by what was written: 10000 bytes with a first write of 4096 leave 5904 for the next
    // call.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  closeFile(fd);
  return ok;
}

bool readWhole(const std::string& path, std::string& out) {
  int fd = openFile(path, kRead, 0);
  if (fd < 0) return false;
  std::string data;
  char buf[16384];
  bool ok = true;
  for (;;) {
    long long n = readSome(fd, buf, sizeof buf);
    // A read error discards everything read so far.
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  closeFile(fd);
  // out changes only on success; on failure it keeps its old contents.
  if (ok) out = std::move(data);
  return ok;
}

}  // namespace dp
