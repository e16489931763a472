#pragma once
// One card per logon session: the first launch holds a named mutex and waits
// on a named event; a later launch finds the mutex, sets the event and ends.
#include <functional>
#include <string>
#include <thread>

#include "webview/pipe/kernel_handle.h"

namespace dp::pipe {

class SingleInstance {
 public:
  // An empty id takes no lock: every launch is the first.
  explicit SingleInstance(const std::string& id);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False in a later launch; the first one has been signalled by then.
  bool first() const { return first_; }
  // The first launch: onSignal runs on a fresh thread for each later launch.
  void listen(std::function<void()> onSignal);

 private:
  bool first_ = true;
  KernelHandle mutex_;
  KernelHandle showEvent_;
  KernelHandle stopEvent_;
  std::thread waiter_;
};

}  // namespace dp::pipe
