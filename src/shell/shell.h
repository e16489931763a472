#pragma once
// What the program needs from the window that hosts its page. Three hosts
// implement it: WebView2 (the product), the JSON-lines pipe host (end-to-end
// runs) and a fake in tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dp {

class WindowShell;

// Bound-method dispatch: method name + JSON array of arguments (text) in,
// either a JSON result (text) or an error message out.
struct CallResult {
  bool ok = true;
  std::string json;   // the result, when ok
  std::string error;  // the message the page's promise rejects with, when !ok
};

struct WindowOptions {
  std::string title = "DuskPane";
  int width = 300, height = 330;  // device-independent pixels
  int minWidth = 260, minHeight = 150;
  int maxWidth = 700, maxHeight = 700;
  bool resizable = false;  // resizing through the frame
  bool frameless = true;
  bool alwaysOnTop = true;
  bool startHidden = false;
  std::uint8_t bgR = 27, bgG = 29, bgB = 26, bgA = 255;
  bool darkTheme = true;
  std::string singleInstanceId;  // reverse-domain, ends in ".single-instance"

  // Called once on a thread of the shell's own after the window exists.
  std::function<void(WindowShell&)> onStartup;
  // Called once on the shell's main thread after the loop ended and the window closed.
  std::function<void(WindowShell&)> onShutdown;
  // Called when a second launch hands over (arguments and folder ignored by the app).
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> onSecondInstance;
  // Runs one bound-method call; the shell calls it on a fresh worker thread.
  std::function<CallResult(const std::string& method, const std::string& argsJson)> dispatch;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // Blocks until the program quits. Returns an error message, or "" on a normal end.
  virtual std::string run(const WindowOptions& opts) = 0;
  virtual void quit() = 0;
  // Size of the card window in device-independent pixels.
  virtual void size(int& w, int& h) = 0;
  virtual void setSize(int w, int h) = 0;
  // Top-left corner in physical pixels.
  virtual void position(int& x, int& y) = 0;
  virtual bool minimised() = 0;
  virtual void unminimise() = 0;
  virtual void show() = 0;
  virtual void centre() = 0;
  // Takes the card off the screen (show brings it back). A host that cannot
  // leaves it where it is.
  virtual void hide() {}
  // Asks the user where to save a file, with the system's own dialog over
  // the card, offering `suggestedName`. Called on a call's worker thread and
  // returns when the user answered: the path in UTF-8, or empty when they
  // cancelled or the host has no dialog.
  virtual std::string chooseSavePath(const std::string& /*suggestedName*/) { return {}; }
  // Pushes a named event with one JSON payload to the page's subscribers.
  virtual void emit(const std::string& event, const std::string& payloadJson) = 0;
};

}  // namespace dp

#include <memory>

namespace dp {
// Each host supplies its shell; the program's entry (main.cpp) runs with it.
std::unique_ptr<WindowShell> makeShell();
}  // namespace dp
