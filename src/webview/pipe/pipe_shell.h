#pragma once
// The window shell of the end-to-end host: a real native card window, with
// the page's traffic carried as JSON lines over standard input and output
// (see protocol.h) to a harness that shows the page in a browser.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "shell/shell.h"
#include "win32/save_dialog.h"
#include "webview/pipe/card_window.h"
#include "webview/pipe/line_channel.h"
#include "webview/pipe/pipe_calls.h"
#include "webview/pipe/protocol.h"

namespace dp::pipe {

class PipeShell final : public WindowShell {
 public:
  PipeShell() = default;
  ~PipeShell() override;

  std::string run(const WindowOptions& opts) override;
  void quit() override;
  void size(int& w, int& h) override { card_.sizeDip(w, h); }
  void setSize(int w, int h) override { card_.setSizeDip(w, h); }
  void position(int& x, int& y) override { card_.position(x, y); }
  bool minimised() override { return card_.minimised(); }
  void unminimise() override { card_.unminimise(); }
  void show() override { card_.show(); }
  void hide() override { card_.hide(); }
  void centre() override { card_.centre(); }
  // End to end there is nobody to answer a dialog: the harness names the
  // path in DP_TEST_SAVE_PATH (set but empty: cancelled).
  std::string chooseSavePath(const std::string& name) override {
    if (const char* path = std::getenv("DP_TEST_SAVE_PATH")) return path;
    return saveFileDialog(card_.hwnd(), name);
  }
  void emit(const std::string& event, const std::string& payloadJson) override;

 private:
  void onLine(const std::string& line);
  void serveAsset(const CallId& id, const std::string& path);
  void reportPlace();

  WindowOptions opts_;
  CardWindow card_;
  LineChannel channel_;
  PipeCalls calls_{channel_};
  std::atomic<bool> quitAsked_{false};
  bool trace_ = false;

  std::mutex placeMu_;
  WindowPlace lastPlace_;
};

}  // namespace dp::pipe
