#include "shell/app.h"

#include <exception>

#include "shell/log.h"

namespace dp {

std::atomic<App*> theApp{nullptr};

void emitNow() {
  if (App* a = theApp.load()) a->emitState();
}

App::App(pomodoro& model, NativeOps& ops, WindowShell* host) : model_(model), ops_(ops), host_(host) {}

App::~App() {
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    stop_ = true;
  }
  stopCv_.notify_all();
  if (tickThread_.joinable()) tickThread_.join();
  if (borderThread_.joinable()) borderThread_.join();
  App* self = this;
  theApp.compare_exchange_strong(self, nullptr);
}

WindowShell* App::shell() const {
  WindowShell* s = ctx.load();
  return s ? s : host_;
}

bool App::sleepFor(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lk(stopMu_);
  return !stopCv_.wait_for(lk, d, [this] { return stop_; });
}

DimmingHooks App::hooks() {
  DimmingHooks h;
  h.emitNow = [] { emitNow(); };
  h.setBannersMuted = [this](bool muted) { ops_.setBannersMuted(muted); };
  h.muteToastsNow = [this] { return model_.muteToastsNow(); };
  h.flushPrefs = [this] { model_.flush(); };
  return h;
}

void App::startup(WindowShell& shell) {
  if (started_.exchange(true)) return;
  ctx.store(&shell);
  theApp.store(this);
  // The controller thread calls back through these from its first message.
  ops_.wireHooks(hooks());
  ops_.restoreStaleBannerMute();
  ops_.startNativeLoop();
  applyFeatureSettings();
  borderThread_ = std::thread([this] { removeWindowBorder(); });
  tickThread_ = std::thread([this] { tickLoop(); });
}

void App::shutdown() {
  shuttingDown.store(true);
  ops_.stopHotkeys();
  noteFocus(true);
  ops_.setBannersMuted(false);
  ops_.hideSmoke();
  model_.flush();
  // The tick would end at its next beat anyway; wake it now.
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    stop_ = true;
  }
  stopCv_.notify_all();
}

void App::onSecondInstance() {
  WindowShell* s = ctx.load();
  if (!s || shuttingDown.load()) return;
  s->unminimise();
  s->show();
}

void App::tickLoop() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + timing.tick;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(stopMu_);
      if (stopCv_.wait_until(lk, next, [this] { return stop_; })) return;
    }
    if (shuttingDown.load()) return;
    tick();
    // Beats missed while the tick ran are dropped, not made up.
    const auto now = Clock::now();
    next += timing.tick;
    while (next <= now) next += timing.tick;
  }
}

void App::tick() {
  try {
    handleExpiry();
    noteFocus(false);
    pollPosition();
    pollSize();
    emitState();
  } catch (const std::exception& e) {
    logf("panic in tick: %s", e.what());
  } catch (...) {
    logf("panic in tick: %s", "unknown fault");
  }
}

void App::handleExpiry() {
  if (!model_.expired()) return;
  const std::string phase = model_.snapshot().phase;
  if (phase == "work") {
    if (model_.startBreak()) ops_.post(msgHideSmoke, 0);
  } else if (phase == "break") {
    // Only a break moves on to work: a Stop that landed between the expiry
    // check and the phase read must not start a new interval.
    if (model_.startWork()) beginFocus();
  }
}

void App::beginFocus() {
  if (ops_.hasTargets()) {
    ops_.post(msgShowSmoke, 0);
  } else {
    openPicker();
  }
}

void App::Quit() {
  if (WindowShell* s = ctx.load()) s->quit();
}

}  // namespace dp
