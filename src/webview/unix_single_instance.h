#pragma once
// One card per user session on Linux. The first launch holds an exclusive
// lock on "<id>.lock" and listens on the Unix socket "<id>.sock", both in the
// user's runtime folder; a later launch finds the lock taken, tells the first
// through the socket (its arguments and folder as one JSON line), waits for
// the answer and ends. Only a peer of the same user is listened to.
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dp::unixhost {

// $XDG_RUNTIME_DIR when it is an absolute folder of ours that nobody else may
// enter; else "<temp>/duskpane-<uid>", made owner-only. Empty when neither
// can be had safely.
std::string runtimeFolder();

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // `folder` empty: runtimeFolder().
  explicit SingleInstance(std::string folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process is the first with `id` (an empty id always is):
  // it then holds the lock until this object goes. Without a usable folder
  // every launch is the first.
  bool acquire(const std::string& id);
  // A later launch: hands its arguments and folder to the first. True when
  // the first answered.
  bool handOver(const std::vector<std::string>& args, const std::string& cwd);
  // The first launch: `onLaunch` runs on the listening thread for each later
  // launch that handed over.
  void listen(Handler onLaunch);
  // Ends listening; the lock stays held.
  void stop();

  std::string socketPath() const { return sockPath_; }

 private:
  void serve(Handler onLaunch);
  void answer(int conn, const Handler& onLaunch);

  std::string folder_;
  std::string sockPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread listener_;
};

}  // namespace dp::unixhost
