/*
 * Gives UTF-8 paths, single-write appends, bounded reads and a stepwise file writer the same shape
 * on Windows (C runtime) and POSIX. Small platform helpers open, read, write, flush and close a
 * descriptor and report the last error, and the public functions build on them. Each NewFile step
 * clears errno (and the DOS error) first, so the code it returns belongs to that step. Descriptors
 * are opened non-inheritable.
 */
#include "base/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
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
  try {
    // Converting a path that is not valid UTF-8 can throw; that becomes EINVAL like a failed open.
    w = pathFromUtf8(path).wstring();
  } catch (...) {
    errno = EINVAL;
    return -1;
  }
  return _wopen(w.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
constexpr int kAppend = _O_WRONLY | _O_APPEND | _O_CREAT;
constexpr int kTruncate = _O_WRONLY | _O_CREAT | _O_TRUNC;
constexpr int kRead = _O_RDONLY;
long long writeSome(int fd, const char* p, std::size_t n) {
  // _write takes an unsigned count, so one call writes at most INT_MAX bytes. Callers see a short
  // count.
  return _write(fd, p, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}
long long readSome(int fd, char* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}
int closeFile(int fd) { return _close(fd); }
// The system's own code says more than the runtime's errno in the log.
int lastError() {
  int e = static_cast<int>(_doserrno);
  // Falls back to errno, then -1, so a failure never reads as 0.
  return e ? e : (errno ? errno : -1);
}
int flushFile(int fd) {
  auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  return FlushFileBuffers(h) ? 0 : static_cast<int>(GetLastError());
}
#else
int openFile(const std::string& path, int flags, int mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}
constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT;
constexpr int kTruncate = O_WRONLY | O_CREAT | O_TRUNC;
constexpr int kRead = O_RDONLY;
long long writeSome(int fd, const char* p, std::size_t n) { return ::write(fd, p, n); }
long long readSome(int fd, char* p, std::size_t n) { return ::read(fd, p, n); }
int closeFile(int fd) { return ::close(fd); }
int lastError() { return errno ? errno : -1; }
// fsync pushes the data to the disk, not just to the system cache.
int flushFile(int fd) { return ::fsync(fd) == 0 ? 0 : lastError(); }
#endif

void clearErrors() {
  errno = 0;
#ifdef _WIN32
  _doserrno = 0;
#endif
}

}  // namespace

std::filesystem::path pathFromUtf8(const std::string& utf8) {
  // Copies the bytes unchanged into a char8_t string, so no locale conversion takes part.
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
  // A short write counts as failure; the bytes already written stay in the file.
  return n == static_cast<long long>(bytes.size());
}

ReadStatus readAtMost(const std::string& path, std::size_t limit, std::string& out) {
  // Cleared so that the ENOENT test reads this open's error.
  errno = 0;
  int fd = openFile(path, kRead, 0);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::cannotOpen;
  ReadStatus status = ReadStatus::ok;
  try {
    std::string data;
    char buf[16384];
    for (;;) {
      // One byte past the limit tells a file at the limit from a longer one.
      std::size_t want = std::min(sizeof buf, limit + 1 - data.size());
      long long n = readSome(fd, buf, want);
      if (n < 0) {
        status = ReadStatus::failed;
        break;
      }
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      if (data.size() > limit) {
        status = ReadStatus::tooLarge;
        break;
      }
    }
    // `out` is left untouched on every status but ok.
    if (status == ReadStatus::ok) out = std::move(data);
  } catch (...) {
    status = ReadStatus::failed;
  }
  closeFile(fd);
  return status;
}

int NewFile::create(const std::string& path, int mode) {
  // An earlier file is closed first, and its close error is dropped.
  close();
  clearErrors();
  fd_ = openFile(path, kTruncate, mode);
  return fd_ < 0 ? lastError() : 0;
}

int NewFile::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    clearErrors();
    long long n = writeSome(fd_, bytes.data(), bytes.size());
    if (n < 0) return lastError();
    // A write that takes nothing and reports no error would otherwise loop forever.
    if (n == 0) return ENOSPC;  // nothing taken and no error: the disk is full
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int NewFile::flush() {
  if (fd_ < 0) return EBADF;
  clearErrors();
  return flushFile(fd_);
}

int NewFile::close() {
  if (fd_ < 0) return 0;
  clearErrors();
  int r = closeFile(fd_);
  // Reset even when close fails, so the destructor never closes the number again.
  fd_ = -1;
  return r == 0 ? 0 : lastError();
}

int replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  std::wstring f, t;
  try {
    f = pathFromUtf8(from).wstring();
    t = pathFromUtf8(to).wstring();
  } catch (...) {
    return ERROR_INVALID_NAME;
  }
  // The write-through flag makes the rename reach the disk before the call returns.
  if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  int e = static_cast<int>(GetLastError());
  return e ? e : -1;
#else
  errno = 0;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
#endif
}

int removeFile(const std::string& path) {
  std::error_code ec;
  try {
    std::filesystem::remove(pathFromUtf8(path), ec);
  } catch (...) {
    return -1;
  }
  // With an error_code, a missing file gives no error, so it counts as removed (0).
  return ec ? (ec.value() ? ec.value() : -1) : 0;
}

}  // namespace dp
