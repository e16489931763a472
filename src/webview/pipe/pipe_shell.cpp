#include "webview/pipe/pipe_shell.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/assets.h"
#include "base/log.h"
#include "webview/pipe/single_instance.h"
#include "win32/detached.h"

namespace dp::pipe {

namespace {
// Calls still running when the window closes get this long to finish, so
// what they changed is in the model before shutdown saves it.
constexpr auto kCallGrace = std::chrono::seconds(2);

}  // namespace

PipeShell::~PipeShell() { channel_.close(); }

std::string PipeShell::run(const WindowOptions& opts) {
  opts_ = opts;
  // The harness's trace of every line in and every answer out, in the log.
  trace_ = std::getenv("DP_PIPE_TRACE") != nullptr;
  // Physical pixels everywhere, as the product's manifest asks for.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  SingleInstance instance(opts_.singleInstanceId);
  if (!instance.first()) return "";  // the running card has been told; this launch ends quietly

  if (std::string err = card_.create(opts_, [this] { reportPlace(); }); !err.empty()) return err;
  reportPlace();

  instance.listen([this] {
    if (opts_.onSecondInstance && !calls_.closing()) {
      std::vector<std::string> args;
      opts_.onSecondInstance(args, "");
    }
  });
  channel_.startReading([this](std::string line) { onLine(line); },
                        [this] { quit(); });  // no harness any more: as if the window were closed

  std::thread startup([this] {
    guarded("startup", [this] {
      if (opts_.onStartup) opts_.onStartup(*this);
    });
  });
  if (quitAsked_.load()) card_.close();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  calls_.close();  // no call starts after this
  card_.stopTasks();
  startup.join();
  if (!calls_.wait(kCallGrace)) logf("pipe: %s", "a call is still running at shutdown");
  if (opts_.onShutdown) opts_.onShutdown(*this);
  // A worker still running (a slow window list) uses this shell, the App and
  // the program's globals: none of them may go before it is done.
  calls_.wait(std::chrono::milliseconds(-1));
  channel_.close();
  return "";
}

void PipeShell::quit() {
  quitAsked_.store(true);
  card_.close();
}

void PipeShell::emit(const std::string& event, const std::string& payloadJson) {
  channel_.write(eventLine(event, payloadJson));
}

void PipeShell::onLine(const std::string& line) {
  Inbound in = parseInbound(line);
  if (trace_) logf("pipe: in %s", line.substr(0, 80).c_str());
  switch (in.kind) {
    case Inbound::Kind::Call:
      calls_.start(opts_, in.id, std::move(in.method), std::move(in.argsJson), trace_);
      break;
    case Inbound::Kind::Asset:
      serveAsset(in.id, in.path);
      break;
    case Inbound::Kind::Drag:
      card_.moveBy(in.dx, in.dy);
      break;
    case Inbound::Kind::Ghost:
      card_.setGhost(in.ghost);
      break;
    case Inbound::Kind::Invalid:
      if (in.hasId) {
        channel_.write(errorLine(in.id, in.error));
      } else {
        logf("pipe: ignored an input line: %s", in.error.c_str());
      }
      break;
  }
}

void PipeShell::serveAsset(const CallId& id, const std::string& path) {
  const Asset* a = findAsset(path);
  channel_.write(a ? assetLine(id, a->mime, a->body) : errorLine(id, "not found"));
}

void PipeShell::reportPlace() {
  WindowPlace p = card_.place();
  if (!p.hwnd) return;
  {
    std::lock_guard<std::mutex> lk(placeMu_);
    if (p == lastPlace_) return;
    lastPlace_ = p;
  }
  channel_.write(windowLine(p));
}

}  // namespace dp::pipe

namespace dp {
std::unique_ptr<WindowShell> makeShell() { return std::make_unique<pipe::PipeShell>(); }
}  // namespace dp
