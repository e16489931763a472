// The single-instance lock and hand-over of the Linux program, in one
// process: flock locks belong to the open file, so two holders here contend
// as two programs would.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "webview/unix_single_instance.h"
#include "x11_probe.h"

namespace {

using dp::unixhost::runtimeFolder;
using dp::unixhost::SingleInstance;
using dptest::x11::eventually;
namespace fs = std::filesystem;

constexpr char kId[] = "com.duskpane.test.single-instance";

struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "dp-si-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

struct Seen {
  std::mutex mu;
  std::vector<std::vector<std::string>> args;
  std::vector<std::string> cwds;
  std::atomic<int> count{0};
  SingleInstance::Handler handler() {
    return [this](std::vector<std::string> a, std::string c) {
      std::lock_guard lk(mu);
      args.push_back(std::move(a));
      cwds.push_back(std::move(c));
      ++count;
    };
  }
};

TEST(SingleInstance, ALaterLaunchHandsOverAndTheLockOutlivesNothing) {
  Folder dir;
  Seen seen;
  {
    SingleInstance first(dir.path);
    ASSERT_TRUE(first.acquire(kId));
    first.listen(seen.handler());
    // The socket is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(first.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (int i = 0; i < 3; ++i) {
      SingleInstance later(dir.path);
      EXPECT_FALSE(later.acquire(kId));
      EXPECT_TRUE(later.handOver({"--x", "é"}, "/some/folder"));
    }
    // Answered first, then handled.
    ASSERT_TRUE(eventually([&] { return seen.count == 3; }));
    EXPECT_EQ(seen.args[0], (std::vector<std::string>{"--x", "é"}));
    EXPECT_EQ(seen.cwds[2], "/some/folder");

    // Another id is another program.
    SingleInstance other(dir.path);
    EXPECT_TRUE(other.acquire("com.duskpane.other.single-instance"));
  }
  // The first is gone (as after a crash the kernel drops the lock): the next
  // launch is first again, over the socket left behind.
  SingleInstance next(dir.path);
  EXPECT_TRUE(next.acquire(kId));
  Seen again;
  next.listen(again.handler());
  SingleInstance later(dir.path);
  EXPECT_FALSE(later.acquire(kId));
  EXPECT_TRUE(later.handOver({}, "/"));
  EXPECT_TRUE(eventually([&] { return again.count == 1; }));
}

TEST(SingleInstance, AHandOverWithNobodyListeningFailsInsteadOfHanging) {
  Folder dir;
  SingleInstance first(dir.path);
  ASSERT_TRUE(first.acquire(kId));  // holds the lock, never listens
  ::unlink(first.socketPath().c_str());
  SingleInstance later(dir.path);
  EXPECT_FALSE(later.acquire(kId));
  EXPECT_FALSE(later.handOver({}, "/"));
}

TEST(SingleInstance, ALaunchOfAnotherUserIsNotListenedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Folder dir;
  Seen seen;
  SingleInstance first(dir.path);
  ASSERT_TRUE(first.acquire(kId));
  first.listen(seen.handler());
  // Opened up on purpose, so that only the peer check stands in the way.
  ::chmod(dir.path.c_str(), 0755);
  ::chmod(first.socketPath().c_str(), 0666);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", first.socketPath().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    const char line[] = "{\"args\":[],\"cwd\":\"/\"}\n";
    // The first may have hung up already: that is the answer we want.
    (void)::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    char buf[8];
    ssize_t n = ::read(fd, buf, sizeof buf);  // closed (or reset) without an answer
    ::_exit(n > 0 ? 6 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(seen.count, 0);
  // The user's own launch still gets through afterwards.
  SingleInstance later(dir.path);
  EXPECT_FALSE(later.acquire(kId));
  EXPECT_TRUE(later.handOver({}, "/"));
  EXPECT_TRUE(eventually([&] { return seen.count == 1; }));
}

TEST(SingleInstance, TheRuntimeFolderIsPrivate) {
  Folder dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = old ? old : "";
  struct Case {
    const char* name;
    mode_t mode;
    bool used;
  } cases[] = {{"private", 0700, true}, {"open to others", 0755, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(dir.path.c_str(), c.mode);
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    const std::string got = runtimeFolder();
    EXPECT_EQ(got == dir.path, c.used) << got;
    struct stat st {};
    ASSERT_EQ(::stat(got.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  if (old)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
