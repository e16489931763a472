/*
 * Keeps one running instance per id on Linux. acquire takes a non-blocking exclusive flock on
 * "<id>.lock" in a private folder and, when it wins, binds an owner-only Unix stream socket
 * "<id>.sock". A launch that loses the lock calls handOver, which sends one JSON line of args and
 * cwd and expects "ok\n" back. On the first launch, listen starts a thread running serve, which
 * polls the socket and a wake pipe. stop writes to that pipe and joins the thread.
 */
#include "webview/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/log.h"

namespace dp::unixhost {

namespace {

// Sixty tries with 50 ms pauses give the first instance about three seconds to start listening.
constexpr int kConnectTries = 60;  // the first may still be starting to listen
constexpr auto kConnectPause = std::chrono::milliseconds(50);
constexpr int kAnswerWaitMs = 3000;
constexpr int kReadWaitMs = 2000;
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr char kAnswer[] = "ok\n";

// A folder we own and nobody else may enter.
bool privateFolder(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // lstat does not follow a symlink, so a link to another folder fails S_ISDIR. The group and
  // other permission bits must all be clear.
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string safeName(const std::string& id) {
  std::string out;
  // Slashes and NULs become underscores, so the id stays one name inside the folder and cannot end
  // the C path early; "a/b" becomes "a_b".
  for (char c : id) out += (c == '/' || c == '\0') ? '_' : c;
  return out;
}

bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool writeAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// Up to the first line feed (not included), within the time limit.
bool readLine(int fd, std::string& line, int ms) {
  line.clear();
  char buf[4096];
  while (line.size() < kMaxLine) {
    if (!waitFor(fd, POLLIN, ms)) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.append(buf, static_cast<std::size_t>(n));
    // Bytes after the first line feed in the same read are dropped. A buffer that reaches kMaxLine
    // without a line feed fails.
    auto nl = line.find('\n');
    if (nl != std::string::npos) {
      line.resize(nl);
      return true;
    }
  }
  return false;
}

bool socketAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating NUL, so a path of sizeof sun_path bytes or
  // longer is refused.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && privateFolder(xdg)) return xdg;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  // For uid 1000 this gives "<temp>/duskpane-1000", with "/tmp" used when the temp path cannot be
  // had.
  std::string dir = (ec ? std::string("/tmp") : tmp.string()) + "/duskpane-" + std::to_string(geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Someone else's folder under that name is not ours to use.
  return privateFolder(dir) ? dir : std::string();
}

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  stop();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(sockPath_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::acquire(const std::string& id) {
  if (id.empty()) return true;
  if (folder_.empty()) folder_ = runtimeFolder();
  if (folder_.empty()) {
    logf("single instance: no private runtime folder; not guarding");
    return true;
  }
  const std::string base = folder_ + "/" + safeName(id);
  sockPath_ = base + ".sock";
  lockFd_ = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    logf("single instance: cannot open the lock (%s); not guarding", std::strerror(errno));
    return true;
  }
  // With LOCK_NB a lock held elsewhere fails at once, which marks this as a later launch. The lock
  // lasts as long as lockFd_ stays open.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  // We hold the lock, so a socket left there is from a run that ended.
  ::unlink(sockPath_.c_str());
  sockaddr_un addr{};
  if (!socketAddress(sockPath_, addr)) {
    logf("single instance: socket path too long; later launches cannot hand over");
    return true;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  // Any failure here leaves no listener while the lock is still held, so later launches lose the
  // lock and their handOver runs out of connect tries.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(sockPath_.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    logf("single instance: cannot listen (%s)", std::strerror(errno));
    ::close(fd);
    return true;
  }
  listenFd_ = fd;
  return true;
}

bool SingleInstance::handOver(const std::vector<std::string>& args, const std::string& cwd) {
  sockaddr_un addr{};
  if (!socketAddress(sockPath_, addr)) return false;
  nlohmann::json msg{{"args", args}, {"cwd", cwd}};
  const std::string line = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  for (int i = 0; i < kConnectTries; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::string reply;
      // Success needs the whole line sent and exactly "ok" read back within kAnswerWaitMs.
      bool ok = writeAll(fd, line) && readLine(fd, reply, kAnswerWaitMs) && reply + "\n" == kAnswer;
      ::close(fd);
      return ok;
    }
    ::close(fd);
    std::this_thread::sleep_for(kConnectPause);
  }
  return false;
}

void SingleInstance::listen(Handler onLaunch) {
  if (listenFd_ < 0 || listener_.joinable()) return;
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  listener_ = std::thread([this, onLaunch = std::move(onLaunch)] { serve(onLaunch); });
}

void SingleInstance::stop() {
  if (listener_.joinable()) {
    char c = 1;
    ssize_t ignored = ::write(wake_[1], &c, 1);
    (void)ignored;
    listener_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SingleInstance::serve(Handler onLaunch) {
  for (;;) {
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A byte on the wake pipe ends the thread, even with a connection waiting.
    if (n < 0 || (p[0].revents & POLLIN)) return;
    if (!(p[1].revents & POLLIN)) continue;
    int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    // Connections are served one at a time on this thread, so a peer that sends slowly delays the
    // next one, for up to kReadWaitMs per read.
    answer(conn, onLaunch);
    ::close(conn);
  }
}

void SingleInstance::answer(int conn, const Handler& onLaunch) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // SO_PEERCRED gives the uid of the connecting process. A peer of another user gets no answer and
  // no handler call.
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
    logf("single instance: a launch of another user ignored");
    return;
  }
  std::string line;
  if (!readLine(conn, line, kReadWaitMs)) return;
  std::vector<std::string> args;
  std::string cwd;
  // Parsing runs without exceptions, so malformed JSON yields a discarded value and the handler
  // still runs with empty args and cwd.
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_object()) {
    if (auto a = j.find("args"); a != j.end() && a->is_array())
      for (const auto& v : *a)
        if (v.is_string()) args.push_back(v.get<std::string>());
    if (auto c = j.find("cwd"); c != j.end() && c->is_string()) cwd = c->get<std::string>();
  }
  // The answer goes out before the handler runs, so the later launch can end without waiting for
  // it.
  writeAll(conn, kAnswer);
  if (!onLaunch) return;
  try {
    onLaunch(std::move(args), std::move(cwd));
  } catch (const std::exception& e) {
    logf("panic in second instance: %s", e.what());
  } catch (...) {
    logf("panic in second instance: unknown fault");
  }
}

}  // namespace dp::unixhost
