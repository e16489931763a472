#include "app/app.h"

#include <exception>

#include "base/log.h"

namespace dp {

std::atomic<App*> theApp{nullptr};

void emitNow() {
  if (App* a = theApp.load()) a->emitState();
}

App::App(pomodoro& model, NativeOps& ops, WindowShell* host) : model_(model), ops_(ops), host_(host) {}

App::~App() {
  // Whatever a late call still does, it does to a live App.
  waitForCalls(std::chrono::milliseconds(-1));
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
  // What a run that died while dimming left behind is undone before
  // anything of this run is raised or muted.
  ops_.restoreStaleRaised();
  ops_.restoreStaleBannerMute();
  ops_.startNativeLoop();
  applyFeatureSettings();
  startTray();
  beginTrayWait();
  ops_.watchSleep([this](bool goingToSleep) {
    if (goingToSleep) {
      onSuspend();
    } else {
      onResume();
    }
  });
  ops_.watchLock([this](bool locked) { onSessionLock(locked); });
  // The polls' first readings only record where the card is. Taken now, not
  // at the first beat: a card moved or resized before that beat would
  // otherwise be recorded as it already was and never saved.
  pollPosition();
  pollSize();
  borderThread_ = std::thread([this] { removeWindowBorder(); });
  tickThread_ = std::thread([this] { tickLoop(); });
  if (quitAsked_.load()) shell.quit();
}

App::CallScope::CallScope(App& app) : app_(app), in_(false) {
  std::lock_guard<std::mutex> lk(app_.callsMu_);
  if (app_.shuttingDown.load()) return;
  ++app_.callsInFlight_;
  in_ = true;
}

App::CallScope::~CallScope() {
  if (!in_) return;
  // Notified under the lock: the waiter may destroy the App as soon as it
  // sees the count reach zero.
  std::lock_guard<std::mutex> lk(app_.callsMu_);
  --app_.callsInFlight_;
  app_.callsCv_.notify_all();
}

bool App::waitForCalls(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lk(callsMu_);
  auto none = [this] { return callsInFlight_ == 0; };
  if (bound.count() < 0) {
    callsCv_.wait(lk, none);
    return true;
  }
  return callsCv_.wait_for(lk, bound, none);
}

void App::shutdown() {
  {
    // Set under the calls lock, so no call slips in after the wait below.
    std::lock_guard<std::mutex> lk(callsMu_);
    shuttingDown.store(true);
  }
  // No new shortcut action from here on; one in flight gets a bounded wait.
  ops_.stopHotkeys();
  // The icon goes with the card, whatever ended it.
  if (tray) tray->stop();
  ops_.unwatchSleep();
  ops_.unwatchLock();
  // What running calls change should be in the model before it is saved,
  // and a Start still under way should post its show before the final hide.
  if (!waitForCalls(callGrace)) logf("shutdown: a page call is still running");
  // What ran of a work interval goes to the history.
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
  {
    // Asked for: a start at login still waiting for the icon keeps the card.
    std::lock_guard<std::mutex> lk(trayWaitMu_);
    trayWait_ = false;
    hiddenToTray_ = false;
    ++showAsks_;
  }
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
    noticeSleep();
    // Before the end is looked at: an interval that ran out while nobody was
    // there pauses where they left instead of counting as done.
    noticeIdle();
    handleExpiry();
    noteFocus(false);
    pollPosition();
    pollSize();
    followTrayIcon();
    emitState();
  } catch (const std::exception& e) {
    logf("panic in tick: %s", e.what());
  } catch (...) {
    logf("panic in tick: %s", "unknown fault");
  }
}

void App::handleExpiry() {
  // Most beats find time left: look first without the decision lock.
  if (!model_.expired()) return;
  bool picker = false;
  bool advanced = false;
  {
    std::lock_guard<std::mutex> lk(runMu_);
    const Expiry e = model_.advanceIfExpired();
    advanced = e.next != Expiry::Next::None;
    step("expiry:decided");
    if (e.next == Expiry::Next::Break && e.follow) {
      ops_.post(msgHideSmoke, 0);
    } else if (e.next == Expiry::Next::Work && e.follow) {
      picker = !showIfKeptLocked();
    }
  }
  // A completed interval is saved at once, outside the run lock; so is the
  // set it joined, which a restart the same day carries on with.
  if (advanced) {
    noteFocus(false);
    model_.flush();
  }
  if (picker) openPicker();
}

bool App::showIfKeptLocked() {
  if (!ops_.hasTargets()) return false;
  ops_.post(msgShowSmoke, 0);
  return true;
}

void App::beginFocus() {
  bool shown = false;
  {
    std::lock_guard<std::mutex> lk(runMu_);
    shown = showIfKeptLocked();
  }
  if (!shown) openPicker();
}

void App::Quit() {
  // Asked before startup has made the shell known (a page that quits at
  // once), it is carried out when startup ends. Marked first, read second,
  // against startup's store-then-read: one of the two always sees the other.
  quitAsked_.store(true);
  if (WindowShell* s = ctx.load()) s->quit();
}

}  // namespace dp
