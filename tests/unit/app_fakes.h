/*
 * Stands in for the window shell and the native platform side so tests can drive the App. Shell
 * keeps a size and position and records each call, event and requested size; Ops records posts,
 * moves, alphas and the order of lifecycle calls, and answers queries from fields a test sets. Ops
 * reads window rectangles from its Shell and moves it, so both stay in step. Clock replaces the
 * model's time source, and Rig builds all of them with the App; tests read records through the
 * accessors that copy under the lock.
 */
#pragma once
// A window shell and a native side made of plain data, for driving the App
// without Windows. Every member is guarded, so threads may share them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/native_ops.h"
#include "app/app.h"
#include "base/log.h"
#include "shell/shell.h"
#include "timer/pomodoro.h"

namespace dp::fake {

// Points the preferences file and the log at a fresh folder of this process.
inline std::string useTempCacheDir() {
  // The folder is made once per process, at the first call; later calls return the same path, so
  // every Rig in one test binary shares one preferences file and one log.
  static const std::string dir = [] {
    // Two random numbers in the name keep separate test processes from landing in the same folder.
    std::random_device rd;
    auto p = std::filesystem::temp_directory_path() /
             ("dp-app-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(p);
    const std::string s = p.string();
#ifdef _WIN32
    // Both the narrow and the wide environment are updated, so code reading either form sees the
    // new folder.
    _putenv_s("LOCALAPPDATA", s.c_str());
    _wputenv_s(L"LOCALAPPDATA", p.wstring().c_str());
#else
    setenv("LOCALAPPDATA", s.c_str(), 1);
#endif
    return s;
  }();
  return dir;
}

inline std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline std::size_t countOf(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  // Searching again from p + 1 counts overlapping matches: "aa" in "aaa" counts 2.
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

struct Event {
  std::string name, payload;
};

class Shell : public WindowShell {
 public:
  std::string run(const WindowOptions&) override { return {}; }
  void quit() override { note("quit"); }
  void size(int& w, int& h) override {
    std::lock_guard<std::mutex> lk(mu);
    w = w_;
    h = h_;
  }
  // The request is kept in asked exactly as given, before clamping, so a test can tell what the
  // App asked for from what the window became: setSize(900, 100) records {900, 100} and leaves the
  // window 700 x 150.
  void setSize(int w, int h) override {
    std::lock_guard<std::mutex> lk(mu);
    asked.push_back({w, h});
    // The real window holds the options' limits.
    w_ = std::clamp(w, 260, 700);
    h_ = std::clamp(h, 150, 700);
  }
  void position(int& x, int& y) override {
    std::lock_guard<std::mutex> lk(mu);
    // The throw happens with mu held; lock_guard releases it while unwinding, so the shell stays
    // usable after the simulated fault.
    if (throwOnPosition) throw std::runtime_error("position broke");
    x = x_;
    y = y_;
  }
  bool minimised() override {
    std::lock_guard<std::mutex> lk(mu);
    return minimised_;
  }
  void unminimise() override { note("unminimise"); }
  void show() override { note("show"); }
  void hide() override { note("hide"); }
  // Centres on a 1920 x 1040 area, the same as Ops::work's default: a 300 x 330 card lands at
  // (810, 355).
  void centre() override {
    std::lock_guard<std::mutex> lk(mu);
    ++centres;
    x_ = (1920 - w_) / 2;
    y_ = (1040 - h_) / 2;
  }
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard<std::mutex> lk(mu);
    events.push_back({event, payload});
  }

  // Unlike setSize, this neither clamps nor records, standing for the window changing size on its
  // own.
  void setSizeNow(int w, int h) {
    std::lock_guard<std::mutex> lk(mu);
    w_ = w;
    h_ = h;
  }
  void moveTo(int x, int y) {
    std::lock_guard<std::mutex> lk(mu);
    x_ = x;
    y_ = y;
  }
  std::pair<int, int> pos() {
    std::lock_guard<std::mutex> lk(mu);
    return {x_, y_};
  }
  std::pair<int, int> sz() {
    std::lock_guard<std::mutex> lk(mu);
    return {w_, h_};
  }
  std::vector<Event> eventsNow() {
    std::lock_guard<std::mutex> lk(mu);
    return events;
  }
  std::vector<std::string> eventNames() {
    std::lock_guard<std::mutex> lk(mu);
    std::vector<std::string> n;
    for (auto& e : events) n.push_back(e.name);
    return n;
  }
  std::vector<std::string> callsNow() {
    std::lock_guard<std::mutex> lk(mu);
    return calls;
  }
  std::vector<std::pair<int, int>> askedNow() {
    std::lock_guard<std::mutex> lk(mu);
    return asked;
  }
  void setMinimised(bool m) {
    std::lock_guard<std::mutex> lk(mu);
    minimised_ = m;
  }
  // Only the three logs are cleared; size, position, centres and the minimised flag are kept.
  void clearRecords() {
    std::lock_guard<std::mutex> lk(mu);
    events.clear();
    calls.clear();
    asked.clear();
  }

  std::mutex mu;
  std::vector<Event> events;
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> asked;
  int centres = 0;
  bool throwOnPosition = false;

 private:
  void note(const char* what) {
    std::lock_guard<std::mutex> lk(mu);
    calls.push_back(what);
  }
  // The starting size is the card's default 300 x 330.
  int w_ = 300, h_ = 330;
  int x_ = 100, y_ = 100;
  bool minimised_ = false;
};

struct Post {
  unsigned msg;
  std::uintptr_t wParam;
  // Defaulted equality lets tests compare whole lists of posts with EXPECT_EQ.
  bool operator==(const Post&) const = default;
};

class Ops : public NativeOps {
 public:
  explicit Ops(Shell& shell) : shell_(shell) {}

  void startNativeLoop() override { note("startNativeLoop"); }
  void post(unsigned msg, std::uintptr_t wParam) override {
    std::lock_guard<std::mutex> lk(mu);
    posts.push_back({msg, wParam});
  }
  void wireHooks(const DimmingHooks& h) override {
    std::lock_guard<std::mutex> lk(mu);
    hooks = h;
    order.push_back("wireHooks");
  }
  std::vector<hwnd_t> targetsSnapshot() override {
    std::lock_guard<std::mutex> lk(mu);
    return targets;
  }
  bool hasTargets() override {
    std::lock_guard<std::mutex> lk(mu);
    return !targets.empty();
  }
  bool smokeOn() override { return smoke.load(); }
  void hideSmoke() override { note("hideSmoke"); }
  void restoreStaleBannerMute() override { note("restoreStaleBannerMute"); }
  void setBannersMuted(bool muted) override { note(muted ? "bannersMuted(true)" : "bannersMuted(false)"); }
  std::string windowTitle(hwnd_t h) override {
    std::lock_guard<std::mutex> lk(mu);
    auto it = titles.find(h);
    return it == titles.end() ? std::string() : it->second;
  }
  std::vector<WindowInfo> listWindows() override {
    std::lock_guard<std::mutex> lk(mu);
    return list;
  }
  hwnd_t mainAppHwnd() override { return mainHwnd.load(); }
  rect virtualDesktop() override {
    std::lock_guard<std::mutex> lk(mu);
    return desk;
  }
  bool workArea(hwnd_t, rect& out) override {
    std::lock_guard<std::mutex> lk(mu);
    out = work;
    return haveWork;
  }
  std::vector<rect> monitors() override {
    std::lock_guard<std::mutex> lk(mu);
    return monitorList;
  }
  bool workAreaNear(const rect& r, rect& out) override {
    std::lock_guard<std::mutex> lk(mu);
    nearAsked.push_back(r);
    out = work;
    return haveWork;
  }
  // With fixedRect set, that rectangle is returned whatever the shell holds; otherwise it is built
  // from the shell as left, top, right, bottom, so position (100, 100) and size 300 x 330 give
  // {100, 100, 400, 430}.
  rect windowRect(hwnd_t) override {
    if (fixedRect) return *fixedRect;
    auto [x, y] = shell_.pos();
    auto [w, h] = shell_.sz();
    return rect{x, y, x + w, y + h};
  }
  // The move is recorded under this object's lock, which is released before the shell takes its
  // own, so the two locks are never held at once.
  void moveWindowTo(hwnd_t, std::int32_t x, std::int32_t y) override {
    {
      std::lock_guard<std::mutex> lk(mu);
      moves.push_back({x, y});
    }
    shell_.moveTo(x, y);
  }
  void disableDwmBorder(hwnd_t) override { ++borders; }
  // The hook is copied out and run without the lock, so it may call back into Ops (alphasNow, say)
  // without deadlocking; the alpha is recorded only after it returns.
  void setDimAlpha(int alpha) override {
    std::function<void(int)> before;
    {
      std::lock_guard<std::mutex> lk(mu);
      before = onDimAlpha;
    }
    if (before) before(alpha);
    std::lock_guard<std::mutex> lk(mu);
    alphas.push_back(alpha);
  }
  std::vector<int> alphasNow() {
    std::lock_guard<std::mutex> lk(mu);
    return alphas;
  }

  std::vector<Post> postsNow() {
    std::lock_guard<std::mutex> lk(mu);
    return posts;
  }
  std::vector<std::pair<int, int>> movesNow() {
    std::lock_guard<std::mutex> lk(mu);
    return moves;
  }
  std::vector<std::string> orderNow() {
    std::lock_guard<std::mutex> lk(mu);
    return order;
  }
  void setTargets(std::vector<hwnd_t> t) {
    std::lock_guard<std::mutex> lk(mu);
    targets = std::move(t);
  }
  void setTitle(hwnd_t h, std::string t) {
    std::lock_guard<std::mutex> lk(mu);
    titles[h] = std::move(t);
  }
  // Only posts, moves and order are cleared; alphas, nearAsked, the hooks and the set answers
  // stay.
  void clearRecords() {
    std::lock_guard<std::mutex> lk(mu);
    posts.clear();
    moves.clear();
    order.clear();
  }

  std::mutex mu;
  std::vector<Post> posts;
  std::vector<std::string> order;
  DimmingHooks hooks;
  std::vector<hwnd_t> targets;
  std::map<hwnd_t, std::string> titles;
  std::atomic<bool> smoke{false};
  std::vector<WindowInfo> list;
  // Nonzero by default, so the App sees a main window handle unless a test clears it.
  std::atomic<hwnd_t> mainHwnd{0x1000};
  rect desk{0, 0, 1920, 1080};
  rect work{0, 0, 1920, 1040};
  bool haveWork = true;
  std::vector<rect> monitorList;  // empty: the Windows rules
  std::vector<rect> nearAsked;    // each rectangle workAreaNear was asked about
  bool logicalMargin = false;
  bool logicalDockMargin() override { return logicalMargin; }
  const rect* fixedRect = nullptr;
  std::vector<std::pair<int, int>> moves;
  std::atomic<int> borders{0};
  std::vector<int> alphas;                // each alpha given to the overlay, in order
  std::function<void(int)> onDimAlpha;    // runs before an alpha is recorded
  // The desktop's idle count the App reads (negative: cannot tell), and the
  // lock notice's handler as the App handed it over.
  std::atomic<std::int64_t> idle{-1};
  std::int64_t idleMs() override { return idle.load(); }
  std::function<void(bool)> onLock;
  void watchLock(std::function<void(bool)> f) override {
    std::lock_guard<std::mutex> lk(mu);
    onLock = std::move(f);
  }
  void unwatchLock() override {
    std::lock_guard<std::mutex> lk(mu);
    onLock = nullptr;
  }
  // Plays the desktop locking or unlocking by running the handler the App gave watchLock; it is
  // copied out under the lock and run outside it, so the handler may call unwatchLock. With no
  // handler nothing happens.
  void lock(bool locked) {
    std::function<void(bool)> f;
    {
      std::lock_guard<std::mutex> lk(mu);
      f = onLock;
    }
    if (f) f(locked);
  }

 private:
  void note(const char* what) {
    std::lock_guard<std::mutex> lk(mu);
    order.push_back(what);
  }
  Shell& shell_;
};

// A model on a clock the test moves by hand.
class Clock {
 public:
  void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
  // Time starts an hour past a default Instant and moves only through advance; the count is
  // atomic, so a test thread may move it while App threads read it.
  Instant now() const { return Instant{} + std::chrono::hours(1) + std::chrono::nanoseconds(ns_.load()); }
  void attach(pomodoro& m) {
    // The lambda captures this, so the Clock must still exist whenever the model calls now.
    m.now = [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> ns_{0};
};

// Shell, native side, model and App, with the App started on the shell
// unless a test wants it otherwise. Background tasks are slowed to a crawl so
// that each test drives the tick itself.
struct Rig {
  // Members are built in declaration order, so shell exists before ops takes a reference to it,
  // and model exists before app does.
  explicit Rig(bool start = true) : ops(shell), app(model, ops, &shell) {
    useTempCacheDir();
    clock.attach(model);
    app.timing.tick = std::chrono::hours(1);
    app.timing.borderFind = std::chrono::milliseconds(0);
    app.timing.borderRepeats = 0;
    // With start false the App is built but not started, so a test can check what startup does or
    // what calls made before it do.
    if (start) app.startup(shell);
  }
  Shell shell;
  Ops ops;
  pomodoro model;
  Clock clock;
  App app;
};

}  // namespace dp::fake
