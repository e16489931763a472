// The shortcuts' combinations the user chooses, from the page's call to the
// desktop's grab and back into the State.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fakes.h"
#include "app/dispatch.h"
#include "app/state.h"
#include "timer/prefs.h"

namespace dp {
namespace {

// What the App asked of the desktop, and a desktop where another program
// holds one combination.
class GrabOps : public fake::Ops {
 public:
  using fake::Ops::Ops;
  struct Wish {
    bool startPause, dim;
    std::string startPauseKeys, dimKeys;
  };
  void setHotkeyCombos(bool startPause, bool dim, const KeyCombo& sp, const KeyCombo& d,
                       std::function<void(int)>) override {
    std::lock_guard<std::mutex> lk(mu_);
    wishes.push_back({startPause, dim, keyComboText(sp, SuperName::super), keyComboText(d, SuperName::super)});
  }
  HotkeysTaken hotkeysTaken() override {
    std::lock_guard<std::mutex> lk(mu_);
    HotkeysTaken t;
    if (!wishes.empty()) t.dim = wishes.back().dimKeys == heldElsewhere;
    return t;
  }
  std::vector<Wish> wishesNow() {
    std::lock_guard<std::mutex> lk(mu_);
    return wishes;
  }
  std::string heldElsewhere;

 private:
  std::mutex mu_;
  std::vector<Wish> wishes;
};

struct ChoiceRig {
  ChoiceRig() : ops(shell), app(model, ops, &shell) {
    fake::useTempCacheDir();
    app.startup(shell);
  }
  nlohmann::json call(const char* method, const std::string& args) {
    const CallResult r = dispatchCall(app, method, args);
    EXPECT_TRUE(r.ok) << method << args << ": " << r.error;
    return r.ok ? nlohmann::json::parse(r.json) : nlohmann::json();
  }
  fake::Shell shell;
  GrabOps ops;
  pomodoro model;
  App app;
};

TEST(HotkeyChoice, ANewCombinationIsGrabbedShownAndKept) {
  ChoiceRig r;
  ASSERT_FALSE(r.ops.wishesNow().empty()) << "the start applies the shortcuts";
  EXPECT_EQ(r.ops.wishesNow().back().dimKeys, "Ctrl+Alt+D");

  r.ops.heldElsewhere = "Alt+Shift+X";
  auto s = r.call("SetHotkeyDimKeys", R"([" shift+alt+x "])");
  EXPECT_EQ(s["hotkeyDimKeys"], "Alt+Shift+X") << "in its one written form";
  EXPECT_EQ(s["hotkeyStartPauseKeys"], "Ctrl+Alt+Space");
  EXPECT_EQ(s["hotkeyDimTaken"], true) << "the desktop's answer for the new combination";
  const auto w = r.ops.wishesNow().back();
  EXPECT_EQ(w.dimKeys, "Alt+Shift+X");
  EXPECT_EQ(w.startPauseKeys, "Ctrl+Alt+Space");
  EXPECT_TRUE(w.startPause && w.dim) << "the switches stay as they were";
  prefs p;
  ASSERT_TRUE(decodePrefs(fake::readFile(prefsPath()), p));
  EXPECT_EQ(p.hotkeyDimKeys, "Alt+Shift+X");

  // Switched off, the choice stays and comes back with the switch.
  s = r.call("SetHotkeyDim", "[false]");
  EXPECT_EQ(s["hotkeyDimKeys"], "Alt+Shift+X");
  EXPECT_EQ(s["hotkeyDimTaken"], false);
  EXPECT_FALSE(r.ops.wishesNow().back().dim);
  EXPECT_EQ(r.ops.wishesNow().back().dimKeys, "Alt+Shift+X");
  r.call("SetHotkeyDim", "[true]");
  EXPECT_EQ(r.ops.wishesNow().back().dimKeys, "Alt+Shift+X");
}

// While the settings wait for a combination the shortcuts are let go (the
// keys must reach the page), and taken back when the wait ends, with the
// combination chosen meanwhile, or when the settings close.
TEST(HotkeyChoice, TheShortcutsAreLetGoWhileACombinationIsAwaited) {
  ChoiceRig r;
  r.call("SetShortcutCapture", "[true]");
  auto w = r.ops.wishesNow().back();
  EXPECT_FALSE(w.startPause || w.dim) << "both let go";
  r.call("SetHotkeyDimKeys", R"(["Ctrl+Shift+K"])");
  w = r.ops.wishesNow().back();
  EXPECT_FALSE(w.startPause || w.dim) << "a new combination is not taken while the wait lasts";
  r.call("SetShortcutCapture", "[false]");
  w = r.ops.wishesNow().back();
  EXPECT_TRUE(w.startPause && w.dim);
  EXPECT_EQ(w.dimKeys, "Ctrl+Shift+K");

  // A switched-off shortcut stays off after the wait.
  r.call("SetHotkeyStartPause", "[false]");
  r.call("SetShortcutCapture", "[true]");
  r.call("SetSettingsOpen", "[true]");
  EXPECT_FALSE(r.ops.wishesNow().back().dim) << "still waiting";
  r.call("SetSettingsOpen", "[false]");
  w = r.ops.wishesNow().back();
  EXPECT_TRUE(w.dim) << "closing the settings ends the wait";
  EXPECT_FALSE(w.startPause);
}

TEST(HotkeyChoice, WhatNoShortcutMayHaveChangesNothing) {
  ChoiceRig r;
  const std::string before = stateJson(r.app.stateNow());
  const std::size_t applied = r.ops.wishesNow().size();
  for (const char* args : {R"(["Shift+X"])", R"(["X"])", R"(["Ctrl+Alt+Nope"])", R"([""])",
                           R"(["Ctrl+Alt+Space"])" /* Start / Pause has it */}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(r.call("SetHotkeyDimKeys", args).dump(), nlohmann::json::parse(before).dump());
  }
  EXPECT_EQ(r.call("SetHotkeyStartPauseKeys", R"(["alt+ctrl+d"])").dump(), nlohmann::json::parse(before).dump());
  EXPECT_EQ(r.ops.wishesNow().size(), applied) << "nothing was grabbed again";
  for (const char* args : {"[1]", "[]", R"(["Alt+X","Alt+Y"])"}) {
    SCOPED_TRACE(args);
    EXPECT_FALSE(dispatchCall(r.app, "SetHotkeyDimKeys", args).ok);
  }
  EXPECT_EQ(stateJson(r.app.stateNow()), before);
}

}  // namespace
}  // namespace dp
