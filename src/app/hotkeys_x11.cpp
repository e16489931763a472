#include "app/hotkeys_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <optional>
#include <vector>

#include "app/hotkey_layout.h"
#include "base/log.h"
#include "x11/xdisplay.h"

namespace dp {

namespace {

constexpr int kIds[2] = {kHotkeyStartPause, kHotkeyDim};

// The modifier bit a key sits on in the modifier map; 0 when on none.
unsigned modifierOf(const XModifierKeymap* map, KeyCode kc) {
  if (!map || kc == 0) return 0;
  for (int m = 0; m < 8; ++m) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[m * map->max_keypermod + k] == kc) return 1u << m;
    }
  }
  return 0;
}

// What the key gives with `mods` held in the keyboard's current group (the
// layout in use), from the XKB keymap: a level the modifiers pick (Alt may be
// the level-3 shift, as AltGr is) and the symbol there.
ComboKeyFacts comboFactsX11(::Display* d, KeyCode kc, unsigned mods) {
  ComboKeyFacts f;
  f.modsChooseLevel = false;
  if (kc == 0) return f;
  XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
  if (!xkb) return f;
  XkbStateRec st{};
  const int group = XkbGetState(d, XkbUseCoreKbd, &st) == Success ? st.group : 0;
  unsigned consumed = 0, consumedPlain = 0;
  KeySym with = NoSymbol, plain = NoSymbol;
  const bool ok = XkbTranslateKeyCode(xkb, kc, XkbBuildCoreState(mods, group), &consumed, &with) &&
                  XkbTranslateKeyCode(xkb, kc, XkbBuildCoreState(0, group), &consumedPlain, &plain);
  XkbFreeKeyboard(xkb, 0, True);
  if (!ok || with == NoSymbol) return f;
  // Shift alone picking the capital is no typing: a shortcut with Shift is
  // still a shortcut. Another modifier picking the level (Alt as level 3) is.
  f.modsChooseLevel = (consumed & mods & ~static_cast<unsigned>(ShiftMask)) != 0 && with != plain;
  f.dead = deadKeysym(with);
  f.ch = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(with));
  return f;
}

}  // namespace

struct GlobalHotkeys::Session {
  explicit Session(std::chrono::milliseconds r) : retry(r) {}
  ~Session() {
    if (wake >= 0) close(wake);
  }

  const std::chrono::milliseconds retry;
  int wake = -1;  // eventfd: apply and stop knock here

  std::mutex mu;
  std::condition_variable cv;
  bool wanted[2] = {false, false};
  KeyCombo combos[2] = {*parseKeyCombo(kDefaultStartPauseKeys), *parseKeyCombo(kDefaultDimKeys)};
  std::function<void(int)> onHotkey;
  unsigned long requested = 0;  // applies asked for
  unsigned long applied = 0;    // the last one the thread carried out
  bool stopping = false;
  bool exited = false;
  bool live = false;  // the thread has its display
  std::thread::id threadId;

  std::atomic<bool> taken[2] = {false, false};
  std::string types[2];  // under mu: the character a combination left to the layout types

  void knock() const {
    const std::uint64_t one = 1;
    if (wake >= 0) {
      ssize_t n;
      do {
        n = write(wake, &one, sizeof one);
      } while (n < 0 && errno == EINTR);
    }
  }
};

namespace {

using Clock = std::chrono::steady_clock;
using Session = GlobalHotkeys::Session;

// The shortcuts' thread: its connection, its grabs and its loop.
class Grabber {
 public:
  Grabber(Session& s, ::Display* d) : s_(s), d_(d) {
    {
      std::lock_guard<std::mutex> lk(s_.mu);
      combos_[0] = s_.combos[0];
      combos_[1] = s_.combos[1];
    }
    for (int i = 0; i < ScreenCount(d_); ++i) roots_.push_back(RootWindow(d_, i));
    // A held key then sends one press and one release, no pairs in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d_, True, &supported);
    // A switch of layout (group) can make a combination type a character.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(d_, &opcode, &xkbEvent_, &error, &major, &minor)) {
      XkbSelectEventDetails(d_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    } else {
      xkbEvent_ = -1;
    }
    keys_ = readKeyboard();
  }

  void run() {
    for (;;) {
      unsigned long req;
      bool wanted[2];
      KeyCombo combos[2];
      {
        std::lock_guard<std::mutex> lk(s_.mu);
        if (s_.stopping) break;
        req = s_.requested;
        wanted[0] = s_.wanted[0];
        wanted[1] = s_.wanted[1];
        combos[0] = s_.combos[0];
        combos[1] = s_.combos[1];
      }
      const bool retryDue = nextRetry_ && Clock::now() >= *nextRetry_;
      if (req != done_ || retryDue || remap_) {
        if (!(combos[0] == combos_[0]) || !(combos[1] == combos_[1])) {
          // Other combinations: the old grabs go before the new are tried,
          // so none of them is left held when the new one is taken.
          releaseAll();
          combos_[0] = combos[0];
          combos_[1] = combos[1];
          keys_ = readKeyboard();
        }
        if (remap_) {
          remap_ = false;
          // Mapping news also come when nothing of ours moved (a keyboard
          // device taking over, another key remapped): our grabs then stay,
          // with no moment in which the shortcut is not ours.
          const Keys now = readKeyboard();
          if (!(now == keys_)) {
            releaseAll();
            keys_ = now;
          }
        }
        sync(wanted);
        done_ = req;
        {
          std::lock_guard<std::mutex> lk(s_.mu);
          s_.applied = req;
        }
        s_.cv.notify_all();
      }
      // Everything Xlib already read, then wait on the socket and the knock.
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        handle(ev);
      }
      if (remap_) continue;  // a new keyboard: grab again before waiting
      int timeout = -1;
      if (nextRetry_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*nextRetry_ - Clock::now());
        timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
      }
      pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {s_.wake, POLLIN, 0}};
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
        logf("hotkeys: poll failed (%d)", errno);
        break;
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        logf("hotkeys: the display went away");
        break;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t n;
        (void)!read(s_.wake, &n, sizeof n);
      }
    }
    releaseAll();
    XSync(d_, False);
  }

 private:
  // The keys and modifiers the shortcuts sit on, as the keyboard maps them now.
  struct Keys {
    KeyCode keycode[2] = {0, 0};
    unsigned mods[2] = {0, 0};  // each combination's modifier bits as the server reports them
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned numLock = 0;
    std::vector<unsigned> variants;  // the lock combinations, each grabbed
    std::string types[2];            // what each combination types in the current layout ("" for nothing)
    bool operator==(const Keys& o) const {
      return keycode[0] == o.keycode[0] && keycode[1] == o.keycode[1] && mods[0] == o.mods[0] &&
             mods[1] == o.mods[1] && alt == o.alt && super == o.super && numLock == o.numLock &&
             variants == o.variants && types[0] == o.types[0] && types[1] == o.types[1];
    }
  };

  Keys readKeyboard() const {
    Keys k;
    XModifierKeymap* map = XGetModifierMapping(d_);
    k.alt = modifierOf(map, XKeysymToKeycode(d_, XK_Alt_L));
    if (!k.alt) k.alt = modifierOf(map, XKeysymToKeycode(d_, XK_Meta_L));
    if (!k.alt) k.alt = Mod1Mask;
    k.super = modifierOf(map, XKeysymToKeycode(d_, XK_Super_L));
    if (!k.super) k.super = Mod4Mask;
    k.numLock = modifierOf(map, XKeysymToKeycode(d_, XK_Num_Lock));
    if (map) XFreeModifiermap(map);
    // Every lock combination gets a grab of its own: the server matches
    // modifiers exactly.
    k.variants = {0u, static_cast<unsigned>(LockMask)};
    if (k.numLock && k.numLock != LockMask && k.numLock != k.alt && k.numLock != ControlMask &&
        k.numLock != k.super) {
      k.variants.push_back(k.numLock);
      k.variants.push_back(k.numLock | LockMask);
    } else {
      k.numLock = 0;
    }
    for (int i = 0; i < 2; ++i) {
      const KeyCombo& c = combos_[i];
      k.keycode[i] = XKeysymToKeycode(d_, static_cast<KeySym>(keyComboKeysym(c)));
      k.mods[i] = ((c.mods & kKeyModCtrl) ? ControlMask : 0u) | ((c.mods & kKeyModAlt) ? k.alt : 0u) |
                  ((c.mods & kKeyModShift) ? static_cast<unsigned>(ShiftMask) : 0u) |
                  ((c.mods & kKeyModSuper) ? k.super : 0u);
      const ComboKeyFacts facts = comboFactsX11(d_, k.keycode[i], k.mods[i]);
      if (typesCharacter(facts)) {
        k.types[i] = comboCharText(facts);
        if (k.types[i].empty()) k.types[i] = "\u25CC";  // a dead key with no form of its own
      }
    }
    return k;
  }

  enum class Grab { ok, taken, noKey };

  Grab grab(int i) {
    const KeyCode kc = keys_.keycode[i];
    if (kc == 0) return Grab::noKey;
    x11::ErrorTrap trap(d_);
    for (Window r : roots_) {
      for (unsigned v : keys_.variants) {
        XGrabKey(d_, kc, keys_.mods[i] | v, r, False, GrabModeAsync, GrabModeAsync);
      }
    }
    if (!trap.failed()) return Grab::ok;
    // Another client holds at least one of them: none of ours stays.
    ungrab(i);
    return Grab::taken;
  }

  void ungrab(int i) {
    const KeyCode kc = keys_.keycode[i];
    if (kc == 0) return;
    for (Window r : roots_) {
      for (unsigned v : keys_.variants) XUngrabKey(d_, kc, keys_.mods[i] | v, r);
    }
  }

  void releaseAll() {
    for (int i = 0; i < 2; ++i) {
      if (registered_[i]) ungrab(i);
      registered_[i] = false;
      down_[i] = false;
    }
  }

  void setTypes(int i, const std::string& t) {
    std::lock_guard<std::mutex> lk(s_.mu);
    s_.types[i] = t;
  }

  void sync(const bool wanted[2]) {
    bool retry = false;
    for (int i = 0; i < 2; ++i) {
      if (wanted[i] && !registered_[i] && !keys_.types[i].empty()) {
        // Grabbing it would swallow that character in every program.
        s_.taken[i].store(false);
        setTypes(i, keys_.types[i]);
        logf("hotkey %d left to the keyboard layout, where it types a character", kIds[i]);
        continue;
      }
      setTypes(i, "");
      if (wanted[i] && !registered_[i]) {
        switch (grab(i)) {
          case Grab::ok:
            registered_[i] = true;
            s_.taken[i].store(false);
            break;
          case Grab::taken:
            s_.taken[i].store(true);
            retry = true;
            logf("hotkey %d not grabbed: held by another client", kIds[i]);
            break;
          case Grab::noKey:
            // Not on this keyboard; a new keyboard mapping tries again.
            s_.taken[i].store(false);
            logf("hotkey %d not grabbed: no key for it on this keyboard", kIds[i]);
            break;
        }
      } else if (!wanted[i]) {
        if (registered_[i]) ungrab(i);
        registered_[i] = false;
        down_[i] = false;
        s_.taken[i].store(false);
      }
    }
    // Done once the server has done it: apply answers after this, and a key
    // sent by another client right then must meet the grabs as they are now.
    XSync(d_, False);
    if (retry) {
      nextRetry_ = Clock::now() + s_.retry;
    } else {
      nextRetry_.reset();
    }
  }

  int comboOf(const XKeyEvent& k) const {
    const unsigned mods = k.state & 0xff & ~static_cast<unsigned>(LockMask | keys_.numLock);
    for (int i = 0; i < 2; ++i) {
      if (registered_[i] && keys_.keycode[i] != 0 && k.keycode == keys_.keycode[i] && mods == keys_.mods[i]) return i;
    }
    return -1;
  }

  void handle(XEvent& ev) {
    switch (ev.type) {
      case KeyPress: {
        const int i = comboOf(ev.xkey);
        // Only the first press of a held key counts.
        if (i < 0 || down_[i]) return;
        down_[i] = true;
        fire(kIds[i]);
        break;
      }
      case KeyRelease: {
        for (int i = 0; i < 2; ++i) {
          if (ev.xkey.keycode != keys_.keycode[i] || !down_[i]) continue;
          // Where the server cannot say a key repeats, a repeat is a release
          // and a press of the same time: the press is then ignored as well.
          if (XEventsQueued(d_, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(d_, &next);
            if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time) {
              continue;
            }
          }
          down_[i] = false;
        }
        break;
      }
      case MappingNotify:
        if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier) {
          XRefreshKeyboardMapping(&ev.xmapping);
          remap_ = true;
        }
        break;
      default:
        if (xkbEvent_ >= 0 && ev.type == xkbEvent_ &&
            reinterpret_cast<const XkbAnyEvent&>(ev).xkb_type == XkbStateNotify) {
          remap_ = true;  // another layout: what the combinations type may differ
        }
        break;
    }
  }

  void fire(int id) {
    std::function<void(int)> f;
    {
      std::lock_guard<std::mutex> lk(s_.mu);
      if (s_.stopping) return;
      f = s_.onHotkey;
    }
    if (!f) return;
    try {
      f(id);
    } catch (const std::exception& e) {
      logf("panic in onHotkey: %s", e.what());
    } catch (...) {
      logf("panic in onHotkey: %s", "unknown fault");
    }
  }

  Session& s_;
  ::Display* d_;
  std::vector<Window> roots_;
  KeyCombo combos_[2];  // the combinations keys_ was read for
  Keys keys_;
  bool registered_[2] = {false, false};
  bool down_[2] = {false, false};
  bool remap_ = false;
  int xkbEvent_ = -1;  // the XKB extension's event type; -1 without it
  unsigned long done_ = 0;
  std::optional<Clock::time_point> nextRetry_;
};

void runSession(std::shared_ptr<Session> s) {
  {
    x11::Connection conn;
    if (!conn) {
      logf("hotkeys: no display; the shortcuts stay off");
    } else {
      {
        std::lock_guard<std::mutex> lk(s->mu);
        s->live = true;
      }
      try {
        Grabber(*s, conn.get()).run();
      } catch (const std::exception& e) {
        logf("panic in the hotkey thread: %s", e.what());
      } catch (...) {
        logf("panic in the hotkey thread: %s", "unknown fault");
      }
    }
  }
  s->taken[0].store(false);
  s->taken[1].store(false);
  {
    std::lock_guard<std::mutex> lk(s->mu);
    s->types[0].clear();
    s->types[1].clear();
    s->live = false;
    s->exited = true;
  }
  s->cv.notify_all();
}

}  // namespace

GlobalHotkeys& globalHotkeys() {
  static GlobalHotkeys h;
  return h;
}

GlobalHotkeys::GlobalHotkeys(std::chrono::milliseconds retry) : retry_(retry) {}

GlobalHotkeys::~GlobalHotkeys() { stop(); }

void GlobalHotkeys::apply(bool startPause, bool dim, std::function<void(int)> onHotkey) {
  apply(startPause, dim, *parseKeyCombo(kDefaultStartPauseKeys), *parseKeyCombo(kDefaultDimKeys), std::move(onHotkey));
}

void GlobalHotkeys::apply(bool startPause, bool dim, const KeyCombo& startPauseKeys, const KeyCombo& dimKeys,
                          std::function<void(int)> onHotkey) {
  std::lock_guard<std::mutex> op(opMu_);
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (session_) {
      bool exited;
      {
        std::lock_guard<std::mutex> slk(session_->mu);
        exited = session_->exited;
      }
      // A thread that found no display (or lost it) is started afresh.
      if (exited) {
        if (thread_.joinable()) thread_.join();
        session_.reset();
      }
    }
    if (!session_) {
      auto fresh = std::make_shared<Session>(retry_);
      fresh->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (fresh->wake < 0) {
        logf("hotkeys: no eventfd (%d); the shortcuts stay off", errno);
        return;
      }
      session_ = fresh;
      thread_ = std::thread(runSession, fresh);
      fresh->threadId = thread_.get_id();
    }
    s = session_;
  }
  unsigned long mine;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    s->wanted[0] = startPause;
    s->wanted[1] = dim;
    s->combos[0] = startPauseKeys;
    s->combos[1] = dimKeys;
    s->onHotkey = std::move(onHotkey);
    mine = ++s->requested;
  }
  s->knock();
  // From an action on the shortcuts' thread itself it is carried out once
  // the action returns.
  if (std::this_thread::get_id() == s->threadId) return;
  // So the state that follows already tells whether it took; bounded, as an
  // action in flight may be waiting on the caller.
  std::unique_lock<std::mutex> lk(s->mu);
  if (!s->cv.wait_for(lk, std::chrono::milliseconds(kHotkeyStopWaitMs),
                      [&] { return s->applied >= mine || s->exited; })) {
    logf("hotkeys: the thread is busy; the change follows once its action returns");
  }
}

HotkeysTaken GlobalHotkeys::taken() const {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lk(mu_);
    s = session_;
  }
  if (!s) return {};
  std::lock_guard<std::mutex> lk(s->mu);
  return HotkeysTaken{s->taken[0].load(), s->taken[1].load(), s->types[0], s->types[1], {}, {}};
}

bool GlobalHotkeys::running() const {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lk(mu_);
    s = session_;
  }
  if (!s) return false;
  std::lock_guard<std::mutex> lk(s->mu);
  return s->live;
}

void GlobalHotkeys::stop() {
  std::lock_guard<std::mutex> op(opMu_);
  std::shared_ptr<Session> s;
  std::thread t;
  {
    std::lock_guard<std::mutex> lk(mu_);
    s = std::move(session_);
    t = std::move(thread_);
  }
  if (!s) return;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    s->stopping = true;
    s->onHotkey = nullptr;
  }
  s->knock();
  bool ended = false;
  if (std::this_thread::get_id() != s->threadId) {
    std::unique_lock<std::mutex> lk(s->mu);
    ended = s->cv.wait_for(lk, std::chrono::milliseconds(kHotkeyStopWaitMs), [&] { return s->exited; });
  }
  if (ended) {
    t.join();
  } else {
    // An action still runs (perhaps waiting on the thread that stops us): the
    // thread lets go of its grabs and ends by itself once it returns; it
    // holds what it shares with us, and no new action starts.
    logf("hotkey thread busy at stop; left to end by itself");
    t.detach();
  }
}

}  // namespace dp
