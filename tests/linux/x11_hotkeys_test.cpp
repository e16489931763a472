// The global shortcuts on X11 against a real server and window manager: keys
// sent with XTest while a window of another client has the focus, grabs held
// by another client, and a stop while an action still runs.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/hotkeys_x11.h"
#include "wait.h"
#include "x11/xdisplay.h"

using namespace std::chrono_literals;

namespace {

using dptest::eventually;

struct Fired {
  std::atomic<int> startPause{0};
  std::atomic<int> dim{0};
  std::function<void(int)> fn() {
    return [this](int id) {
      if (id == dp::kHotkeyStartPause) ++startPause;
      if (id == dp::kHotkeyDim) ++dim;
    };
  }
};

// Another client on the same display: it owns a focused window, sends keys
// through XTest and grabs keys of its own.
const std::vector<unsigned> kAllLocks = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

class Other {
 public:
  Other() {
    d_ = x_.get();
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 100, 100, 200, 120, 0, 0, 0xffffff);
    XStoreName(d_, win_, "hotkey-focus");
    XSelectInput(d_, win_, KeyPressMask | StructureNotifyMask);
    XMapWindow(d_, win_);
    XSync(d_, False);
  }
  ~Other() {
    XDestroyWindow(d_, win_);
    XSync(d_, False);
  }
  ::Display* get() const { return d_; }

  // The window of ours has the focus, as a program of the user would: asked
  // of the window manager too, and held for a moment (it may still be busy
  // with the window of the test before).
  bool focus() {
    return eventually([&] {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, win_, &a) || a.map_state != IsViewable) return false;
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = win_;
      ev.xclient.message_type = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;  // from a pager: as the user asks
      XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      XSetInputFocus(d_, win_, RevertToParent, CurrentTime);
      XSync(d_, False);
      for (int i = 0; i < 4; ++i) {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(d_, &f, &revert);
        if (f != win_) return false;
        std::this_thread::sleep_for(50ms);
      }
      return true;
    });
  }

  KeyCode kc(KeySym s) const { return XKeysymToKeycode(d_, s); }

  void key(KeySym s, bool down) {
    XTestFakeKeyEvent(d_, kc(s), down ? True : False, CurrentTime);
    XSync(d_, False);
  }
  // Presses the keys in order and lets go in reverse; `hold` between.
  void chord(std::vector<KeySym> keys, std::chrono::milliseconds hold = 0ms) {
    for (KeySym k : keys) key(k, true);
    if (hold.count()) std::this_thread::sleep_for(hold);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*it, false);
  }

  // Presses of `s` our window got since the last call.
  int pressesSeen(KeySym s) {
    int n = 0;
    XSync(d_, False);
    XEvent ev;
    while (XCheckWindowEvent(d_, win_, KeyPressMask, &ev)) n += ev.xkey.keycode == kc(s);
    return n;
  }

  unsigned lockedMods() {
    XkbStateRec st{};
    XkbGetState(d_, XkbUseCoreKbd, &st);
    return st.locked_mods;
  }
  void toggle(KeySym lock) { chord({lock}); }

  // Grabs Ctrl+Alt+key (or `mods`+key) with the given extra modifiers;
  // false on BadAccess.
  bool grab(KeySym s, std::vector<unsigned> extras, unsigned mods = ControlMask | Mod1Mask) {
    dp::x11::ErrorTrap trap(d_);
    for (unsigned e : extras) {
      XGrabKey(d_, kc(s), mods | e, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync);
    }
    return !trap.failed();
  }
  void ungrab(KeySym s, std::vector<unsigned> extras, unsigned mods = ControlMask | Mod1Mask) {
    for (unsigned e : extras) XUngrabKey(d_, kc(s), mods | e, DefaultRootWindow(d_));
    XSync(d_, False);
  }
  // Whether `mods`+key with every lock is free: grabbed for a moment and let go.
  bool freeNow(KeySym s, unsigned mods = ControlMask | Mod1Mask) {
    if (!grab(s, kAllLocks, mods)) {
      ungrab(s, kAllLocks, mods);  // what was had of it
      return false;
    }
    ungrab(s, kAllLocks, mods);
    return true;
  }

 private:
  dp::x11::Connection x_;
  ::Display* d_ = nullptr;
  Window win_ = 0;
};

// Nothing more may arrive; give it the chance.
void settle() { std::this_thread::sleep_for(200ms); }

TEST(X11Hotkeys, EachShortcutFiresOnceWhileAnotherWindowHasTheFocusWhateverTheLocks) {
  Other o;
  ASSERT_TRUE(o.focus());
  Fired fired;
  dp::GlobalHotkeys hk;
  hk.apply(true, true, fired.fn());
  ASSERT_TRUE(hk.running());
  EXPECT_FALSE(hk.taken().startPause);
  EXPECT_FALSE(hk.taken().dim);

  struct Case {
    const char* name;
    KeySym lock;  // toggled on for the case, off after; 0 for none
  };
  const Case cases[] = {{"no locks", 0}, {"NumLock on", XK_Num_Lock}, {"CapsLock on", XK_Caps_Lock}};
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.lock) {
      o.toggle(c.lock);
      ASSERT_NE(o.lockedMods(), 0u) << "the lock is on";
    }
    ++expected;
    o.chord({XK_Control_L, XK_Alt_L, XK_space});
    EXPECT_TRUE(eventually([&] { return fired.startPause.load() == expected; }));
    o.chord({XK_Control_L, XK_Alt_L, XK_d});
    EXPECT_TRUE(eventually([&] { return fired.dim.load() == expected; }));
    // Neither Ctrl+Space nor Ctrl+Alt+Shift+D is ours.
    o.chord({XK_Control_L, XK_space});
    o.chord({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_d});
    settle();
    EXPECT_EQ(fired.startPause.load(), expected);
    EXPECT_EQ(fired.dim.load(), expected);
    if (c.lock) {
      o.toggle(c.lock);
      ASSERT_EQ(o.lockedMods(), 0u);
    }
  }
  EXPECT_EQ(o.pressesSeen(XK_space), 3) << "the window had the focus: Ctrl+Space went there, ours did not";

  // Held past the server's auto-repeat delay: still one action.
  o.chord({XK_Control_L, XK_Alt_L, XK_d}, 900ms);
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == expected + 1; }));
  settle();
  EXPECT_EQ(fired.dim.load(), expected + 1) << "a held key acts once";
  hk.stop();
  EXPECT_FALSE(hk.running());
}

TEST(X11Hotkeys, ASwitchedOffShortcutLetsGoOfItsGrab) {
  Other o;
  ASSERT_TRUE(o.focus());
  Fired fired;
  dp::GlobalHotkeys hk;
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(o.grab(XK_space, {0})) << "ours while on";

  hk.apply(false, true, fired.fn());
  EXPECT_FALSE(hk.taken().startPause);
  o.pressesSeen(XK_space);
  o.chord({XK_Control_L, XK_Alt_L, XK_space});
  settle();
  EXPECT_EQ(fired.startPause.load(), 0) << "off: the key no longer acts";
  EXPECT_EQ(o.pressesSeen(XK_space), 1) << "it goes to the focused window";
  EXPECT_TRUE(o.grab(XK_space, kAllLocks)) << "given back, with every lock variant";
  o.ungrab(XK_space, kAllLocks);
  EXPECT_FALSE(o.grab(XK_d, {0})) << "the other one is still held";
  o.chord({XK_Control_L, XK_Alt_L, XK_d});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 1; }));

  // On again, it acts again.
  hk.apply(true, true, fired.fn());
  o.chord({XK_Control_L, XK_Alt_L, XK_space});
  EXPECT_TRUE(eventually([&] { return fired.startPause.load() == 1; }));
  hk.stop();
  EXPECT_TRUE(o.grab(XK_d, kAllLocks)) << "stop lets go of everything";
  o.ungrab(XK_d, kAllLocks);
}

TEST(X11Hotkeys, ACombinationAnotherClientHoldsIsReportedTakenAndTakenUpOnceFree) {
  Other o;
  ASSERT_TRUE(o.focus());
  // The other client holds Ctrl+Alt+D only with NumLock on: our plain grab of
  // it would succeed, but a shortcut that fails with NumLock is not ours.
  ASSERT_TRUE(o.grab(XK_d, {Mod2Mask}));
  Fired fired;
  dp::GlobalHotkeys hk(150ms);
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(hk.taken().startPause);
  EXPECT_TRUE(hk.taken().dim) << "held by the other client";
  EXPECT_TRUE(o.grab(XK_d, {0, LockMask})) << "no partial grab of ours is left";
  o.ungrab(XK_d, {0, LockMask});

  o.chord({XK_Control_L, XK_Alt_L, XK_space});
  EXPECT_TRUE(eventually([&] { return fired.startPause.load() == 1; })) << "the other one still works";
  o.chord({XK_Control_L, XK_Alt_L, XK_d});
  settle();
  EXPECT_EQ(fired.dim.load(), 0);
  // Tried again and again while held.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(hk.taken().dim);

  // Switched off, a taken shortcut is no longer reported; on again, it is.
  hk.apply(true, false, fired.fn());
  EXPECT_FALSE(hk.taken().dim);
  hk.apply(true, true, fired.fn());
  EXPECT_TRUE(hk.taken().dim);

  // The other client lets go: the next try takes it up.
  o.ungrab(XK_d, {Mod2Mask});
  EXPECT_TRUE(eventually([&] { return !hk.taken().dim; }));
  o.chord({XK_Control_L, XK_Alt_L, XK_d});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 1; }));
  EXPECT_FALSE(o.grab(XK_d, {Mod2Mask})) << "now ours, with NumLock too";
  hk.stop();
  EXPECT_FALSE(hk.taken().dim);
}

// A new keyboard mapping moves the key: the grab follows it.
TEST(X11Hotkeys, TheGrabFollowsANewKeyboardMapping) {
  Other o;
  ASSERT_TRUE(o.focus());
  ::Display* d = o.get();
  int minKc = 0, maxKc = 0;
  XDisplayKeycodes(d, &minKc, &maxKc);
  // A free key below the one that types "d": the lowest key with a symbol is
  // the one that counts.
  const KeyCode old = o.kc(XK_d);
  KeyCode spare = 0;
  for (int k = minKc; k < old && !spare; ++k) {
    if (XkbKeycodeToKeysym(d, static_cast<KeyCode>(k), 0, 0) == NoSymbol) spare = static_cast<KeyCode>(k);
  }
  ASSERT_NE(spare, 0) << "no free key on this keyboard";
  Fired fired;
  dp::GlobalHotkeys hk;
  hk.apply(false, true, fired.fn());

  KeySym sym = XK_d;
  XChangeKeyboardMapping(d, spare, 1, &sym, 1);
  XSync(d, False);
  ASSERT_EQ(o.kc(XK_d), spare);
  auto pressSpare = [&] {
    o.key(XK_Control_L, true);
    o.key(XK_Alt_L, true);
    XTestFakeKeyEvent(d, spare, True, CurrentTime);
    XTestFakeKeyEvent(d, spare, False, CurrentTime);
    XSync(d, False);
    o.key(XK_Alt_L, false);
    o.key(XK_Control_L, false);
  };
  EXPECT_TRUE(eventually([&] {
    pressSpare();
    return fired.dim.load() > 0;
  })) << "grabbed again on the key that types it now";

  sym = NoSymbol;
  XChangeKeyboardMapping(d, spare, 1, &sym, 1);
  XSync(d, False);
  ASSERT_EQ(o.kc(XK_d), old);
  const int before = fired.dim.load();
  EXPECT_TRUE(eventually([&] {
    o.chord({XK_Control_L, XK_Alt_L, XK_d});
    return fired.dim.load() > before;
  })) << "and back";
  hk.stop();
}

// A keyboard whose Alt is also the level-3 shift (as AltGr is Ctrl+Alt on
// Windows): with the Croatian layout Ctrl+Alt+D types "”" there, so the
// default combination is left to the layout, in the group (layout) where it
// types it and only there.
TEST(X11Hotkeys, ACombinationThatTypesACharacterInTheLayoutIsLeftToIt) {
  Other o;
  ASSERT_TRUE(o.focus());
  ::Display* d = o.get();
  auto keymap = [](const char* layouts) {
    const std::string cmd = std::string("setxkbmap -layout ") + layouts +
                            " && xmodmap -e 'clear mod5' -e 'add mod1 = ISO_Level3_Shift'";
    return std::system(cmd.c_str()) == 0;
  };
  ASSERT_TRUE(keymap("us,hr")) << "setxkbmap and xmodmap (x11-xkb-utils, x11-xserver-utils)";
  Fired fired;
  dp::GlobalHotkeys hk;
  hk.apply(true, true, fired.fn());
  EXPECT_EQ(hk.taken().dimTypes, "") << "the US group types nothing with Ctrl+Alt+D";
  EXPECT_FALSE(o.grab(XK_d, {0})) << "ours";

  // The user switches to the Croatian group: the combination types a
  // character there, so its grab is given back.
  XkbLockGroup(d, XkbUseCoreKbd, 1);
  XSync(d, False);
  EXPECT_TRUE(eventually([&] { return hk.taken().dimTypes == "\xE2\x80\x9D"; })) << hk.taken().dimTypes;
  EXPECT_FALSE(hk.taken().dim) << "not another client's";
  EXPECT_EQ(hk.taken().startPauseTypes, "") << "Ctrl+Alt+Space types nothing there";
  EXPECT_TRUE(eventually([&] {
    if (!o.grab(XK_d, {0})) return false;
    o.ungrab(XK_d, {0});
    return true;
  })) << "left to the layout";
  o.pressesSeen(XK_d);
  o.chord({XK_Control_L, XK_Alt_L, XK_d});
  settle();
  EXPECT_EQ(fired.dim.load(), 0);
  EXPECT_EQ(o.pressesSeen(XK_d), 1) << "the focused window got the key";

  // Back to the US group: taken again.
  XkbLockGroup(d, XkbUseCoreKbd, 0);
  XSync(d, False);
  EXPECT_TRUE(eventually([&] { return hk.taken().dimTypes.empty(); }));
  EXPECT_TRUE(eventually([&] {
    o.chord({XK_Control_L, XK_Alt_L, XK_d});
    return fired.dim.load() == 1;
  }));

  // A keymap that changes under a running program: Croatian alone.
  ASSERT_TRUE(keymap("hr"));
  EXPECT_TRUE(eventually([&] { return !hk.taken().dimTypes.empty(); }));
  ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
  EXPECT_TRUE(eventually([&] { return hk.taken().dimTypes.empty() && !o.grab(XK_d, {0}); }));
  hk.stop();
}

dp::KeyCombo combo(const char* text) { return *dp::parseKeyCombo(text); }

// The user chooses other combinations: each change lets go of the old grabs
// (every lock variant) before the new ones act, and a combination another
// client holds is reported taken with nothing of the old one left held.
TEST(X11Hotkeys, AChosenCombinationReplacesTheOldOne) {
  Other o;
  ASSERT_TRUE(o.focus());
  Fired fired;
  dp::GlobalHotkeys hk;
  hk.apply(true, true, fired.fn());
  ASSERT_FALSE(o.freeNow(XK_d));

  hk.apply(true, true, combo("Ctrl+Alt+Space"), combo("Shift+Super+F9"), fired.fn());
  EXPECT_FALSE(hk.taken().dim);
  EXPECT_TRUE(o.freeNow(XK_d)) << "the old combination is given back";
  EXPECT_FALSE(o.freeNow(XK_space)) << "the unchanged one stays ours";
  o.pressesSeen(XK_d);
  o.chord({XK_Control_L, XK_Alt_L, XK_d});
  o.chord({XK_Super_L, XK_F9});  // without Shift it is not the combination
  o.chord({XK_Super_L, XK_Shift_L, XK_F9});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 1; })) << "the new one acts";
  settle();
  EXPECT_EQ(fired.dim.load(), 1);
  EXPECT_EQ(o.pressesSeen(XK_d), 1) << "Ctrl+Alt+D reaches the focused window again";
  o.toggle(XK_Num_Lock);
  o.chord({XK_Shift_L, XK_Super_L, XK_F9});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 2; })) << "with NumLock on too";
  o.toggle(XK_Num_Lock);

  // Both change at once, one onto the key the other let go of.
  hk.apply(true, true, combo("Alt+Shift+D"), combo("Ctrl+Alt+Space"), fired.fn());
  EXPECT_TRUE(o.freeNow(XK_F9, ShiftMask | Mod4Mask));
  EXPECT_EQ(hk.taken().startPauseTypes, "") << "Shift picking the capital is no typing";
  o.chord({XK_Alt_L, XK_d});
  o.chord({XK_Alt_L, XK_Shift_L, XK_d});
  EXPECT_TRUE(eventually([&] { return fired.startPause.load() == 1; }));
  o.chord({XK_Control_L, XK_Alt_L, XK_space});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 3; }));

  // Onto a combination another client holds: taken, and neither the old one
  // nor a part of the new one stays ours.
  ASSERT_TRUE(o.grab(XK_j, {Mod2Mask}));
  hk.apply(true, true, combo("Alt+Shift+D"), combo("Ctrl+Alt+J"), fired.fn());
  EXPECT_TRUE(hk.taken().dim);
  EXPECT_FALSE(hk.taken().startPause);
  EXPECT_TRUE(o.freeNow(XK_space)) << "the old combination is not left grabbed";
  EXPECT_TRUE(o.grab(XK_j, {0, LockMask}));
  o.ungrab(XK_j, {0, LockMask});
  o.ungrab(XK_j, {Mod2Mask});

  // Back to the defaults: the other client let go, so all is ours again.
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(hk.taken().dim);
  EXPECT_TRUE(o.freeNow(XK_d, Mod1Mask | ShiftMask)) << "Alt+Shift+D given back";
  EXPECT_TRUE(o.freeNow(XK_j));
  o.chord({XK_Control_L, XK_Alt_L, XK_d});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 4; }));
  hk.stop();
}

// The action may wait on the very thread that stops the shortcuts: stop lets
// the busy thread go instead of waiting for it for ever, and the grabs go
// once the action returns.
TEST(X11Hotkeys, StopDoesNotHangOnAnActionInFlight) {
  Other o;
  ASSERT_TRUE(o.focus());
  std::atomic<int> entered{0};
  std::atomic<bool> release{false};
  dp::GlobalHotkeys hk;
  hk.apply(true, false, [&](int) {
    ++entered;
    for (int i = 0; i < 2000 && !release.load(); ++i) std::this_thread::sleep_for(10ms);
  });
  o.chord({XK_Control_L, XK_Alt_L, XK_space});
  ASSERT_TRUE(eventually([&] { return entered.load() == 1; }));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    hk.stop();
    stopped = true;
  });
  const bool returned = eventually([&] { return stopped.load(); }, 10000ms);
  release = true;
  stopper.join();
  EXPECT_TRUE(returned) << "stop returned while the action still ran";
  EXPECT_FALSE(hk.running());
  EXPECT_TRUE(eventually([&] {
    if (!o.grab(XK_space, {0})) return false;
    o.ungrab(XK_space, {0});
    return true;
  })) << "the busy thread lets go once its action returns";

  // The shortcut comes back with the next apply, on a fresh thread.
  Fired fired;
  hk.apply(true, false, fired.fn());
  EXPECT_TRUE(hk.running());
  o.chord({XK_Control_L, XK_Alt_L, XK_space});
  EXPECT_TRUE(eventually([&] { return fired.startPause.load() == 1; }));
  EXPECT_EQ(entered.load(), 1);
}

TEST(X11Hotkeys, WithoutADisplayEverythingStaysOff) {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":65000", 1);  // nobody answers there
  Fired fired;
  {
    dp::GlobalHotkeys hk;
    hk.apply(true, true, fired.fn());
    EXPECT_FALSE(hk.running());
    EXPECT_FALSE(hk.taken().startPause);
    EXPECT_FALSE(hk.taken().dim);
    hk.apply(false, true, fired.fn());
    EXPECT_FALSE(hk.running());
    hk.stop();
  }
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(fired.startPause.load() + fired.dim.load(), 0);
}

}  // namespace
