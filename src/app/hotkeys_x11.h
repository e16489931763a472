#pragma once
// The global shortcuts on X11: a thread of their own with its own display
// connection, where passive key grabs on the root window(s) deliver the
// chosen combinations (Ctrl+Alt+Space and Ctrl+Alt+D unless the user chose
// others) while any program has the focus (also with
// NumLock or CapsLock on). A combination another client already grabbed is
// reported as taken and tried again now and then; nothing else changes.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/hotkey_timing.h"
#include "app/native_ops.h"
#include "base/key_combo.h"

namespace dp {

class GlobalHotkeys {
 public:
  // `retry`: how often a taken combination is tried again (tests shorten it).
  explicit GlobalHotkeys(std::chrono::milliseconds retry = std::chrono::milliseconds(kHotkeyRetryMs));
  ~GlobalHotkeys();
  GlobalHotkeys(const GlobalHotkeys&) = delete;
  GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

  // Starts the thread on first use; grabs the wanted combinations and lets
  // go of the others, and answers once that is done. `onHotkey` runs on the
  // shortcuts' thread with kHotkeyStartPause or kHotkeyDim. Without a display
  // everything stays off.
  void apply(bool startPause, bool dim, std::function<void(int)> onHotkey);
  // The same with the combinations the user chose; a change lets go of the
  // old combination's grabs before the new one is grabbed.
  void apply(bool startPause, bool dim, const KeyCombo& startPauseKeys, const KeyCombo& dimKeys,
             std::function<void(int)> onHotkey);
  HotkeysTaken taken() const;
  // Lets go of every grab and ends the thread; an action still running is
  // waited for a while, then its thread ends by itself once it returns.
  void stop();
  // Whether the thread runs with a display (tests).
  bool running() const;

  struct Session;  // what the thread shares with its owner

 private:
  const std::chrono::milliseconds retry_;
  std::mutex opMu_;         // one apply or stop at a time
  mutable std::mutex mu_;   // session_, thread_
  std::shared_ptr<Session> session_;
  std::thread thread_;
};

GlobalHotkeys& globalHotkeys();

}  // namespace dp
