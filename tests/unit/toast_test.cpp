#include "dimming/toast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace dp;

namespace {

struct FakeStore : toastStore {
  ToastHold hold;
  int saves = 0;
  ToastHold toastHold() override { return hold; }
  void setToastHold(bool held, std::int64_t value) override {
    hold = {held, value};
    ++saves;
  }
};

// The registry value as the decision sees it: a DWORD, or nothing usable.
struct FakeRegistry : toastRegistry {
  std::optional<std::uint32_t> value;
  std::vector<std::string> ops;
  bool read(std::uint32_t& v) override {
    ops.push_back("read");
    if (!value) return false;
    v = *value;
    return true;
  }
  void write(std::uint32_t v) override {
    ops.push_back("write " + std::to_string(v));
    value = v;
  }
  void remove() override {
    ops.push_back("remove");
    value.reset();
  }
};

}  // namespace

TEST(BannerMute, MuteThenRestoreGivesTheValueBack) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> before;
    std::int64_t held;
    const char* restoreOp;
  } cases[] = {
      {"on", 1u, 1, "write 1"},
      {"missing or unusable", std::nullopt, -1, "remove"},
      {"already off", 0u, 0, "write 0"},
      {"top bit set", 0xFFFFFFFFu, 4294967295LL, "write 4294967295"},
      {"odd value", 0x80000000u, 2147483648LL, "write 2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    FakeRegistry reg;
    reg.value = c.before;

    applyBannerMute(store, reg, true);
    EXPECT_EQ(reg.value, std::optional<std::uint32_t>(0u));
    EXPECT_TRUE(store.hold.held);
    EXPECT_EQ(store.hold.orig, c.held);
    EXPECT_EQ(store.saves, 1);

    reg.ops.clear();
    applyBannerMute(store, reg, false);
    EXPECT_EQ(reg.ops, (std::vector<std::string>{"read", c.restoreOp}));
    EXPECT_EQ(reg.value, c.before);
    EXPECT_FALSE(store.hold.held);
    EXPECT_EQ(store.hold.orig, 0);
    EXPECT_EQ(store.saves, 2);
  }
}

// A setting that no longer holds what muting wrote was changed since by the
// user or another program (or the hold belongs to a setting we never
// touched): it is left as it is and the hold is dropped, with one log line.
// Where nothing can be read back (an inhibition), the restore is made as ever.
TEST(BannerMute, RestoreLeavesASettingChangedSinceMuting) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> now;
    bool tells;
    std::vector<std::string> ops;
    std::optional<std::uint32_t> after;
  } cases[] = {
      {"switched back on", 1u, true, {"read"}, 1u},
      {"value deleted", std::nullopt, true, {"read"}, std::nullopt},
      {"still muted", 0u, true, {"read", "write 1"}, 1u},
      {"nothing to read back", std::nullopt, false, {"write 1"}, 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Registry : FakeRegistry {
      bool tells = true;
      bool tellsValue() override { return tells; }
    } reg;
    reg.tells = c.tells;
    FakeStore store;
    store.hold = {true, 1};
    reg.value = c.now;
    applyBannerMute(store, reg, false);
    EXPECT_EQ(reg.ops, c.ops);
    EXPECT_EQ(reg.value, c.after);
    EXPECT_FALSE(store.hold.held);
  }
}

TEST(BannerMute, SecondMuteKeepsTheFirstPriorValueAndZeroesAgain) {
  FakeStore store;
  FakeRegistry reg;
  reg.value = 1;
  applyBannerMute(store, reg, true);
  reg.value = 1;  // the user switched banners back on meanwhile
  reg.ops.clear();
  applyBannerMute(store, reg, true);
  EXPECT_EQ(reg.ops, (std::vector<std::string>{"write 0"}));
  EXPECT_EQ(store.hold.orig, 1);
  EXPECT_EQ(store.saves, 1);
  applyBannerMute(store, reg, false);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(1u));
}

TEST(BannerMute, RestoreWithoutHoldTouchesNothing) {
  FakeStore store;
  FakeRegistry reg;
  reg.value = 0;
  applyBannerMute(store, reg, false);
  EXPECT_TRUE(reg.ops.empty());
  EXPECT_EQ(store.saves, 0);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(0u));
}

TEST(BannerMute, StaleHoldIsAnnouncedAndUndone) {
  FakeStore store;
  FakeRegistry reg;
  reg.value = 0;
  store.hold = {true, 1};
  int announced = 0;
  restoreStaleBannerMuteWith(store, reg, [&] {
    ++announced;
    EXPECT_FALSE(bannerMu.try_lock()) << "announce runs under bannerMu";
  });
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(1u));
  EXPECT_FALSE(store.hold.held);
  EXPECT_EQ(store.saves, 1);

  reg.ops.clear();
  restoreStaleBannerMuteWith(store, reg, [&] { ++announced; });
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(reg.ops.empty());
  EXPECT_EQ(store.saves, 1);
}

// The overlay state and the user's setting, as the conditional mute sees them.
TEST(BannerMute, ConditionalMuteFollowsOverlayAndSetting) {
  FakeStore store;
  FakeRegistry reg;
  reg.value = 1;
  bool overlay = false, setting = true;
  auto wanted = [&] {
    EXPECT_FALSE(bannerMu.try_lock()) << "the test must run under bannerMu";
    return overlay && setting;
  };

  // Overlay off: changing the setting touches no registry value.
  setting = false;
  applyBannerMuteIf(store, reg, wanted);
  setting = true;
  applyBannerMuteIf(store, reg, wanted);
  EXPECT_TRUE(reg.ops.empty());

  overlay = true;  // shown with the setting on: muted
  applyBannerMuteIf(store, reg, wanted);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(0u));
  setting = false;  // turned off while shown: given back at once
  applyBannerMuteIf(store, reg, wanted);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(1u));
  EXPECT_FALSE(store.hold.held);
  setting = true;  // turned on while shown: muted at once
  applyBannerMuteIf(store, reg, wanted);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(0u));
  overlay = false;  // hidden: given back
  applyBannerMuteIf(store, reg, wanted);
  EXPECT_EQ(reg.value, std::optional<std::uint32_t>(1u));
  EXPECT_FALSE(store.hold.held);

  applyBannerMuteIf(store, reg, nullptr);  // no condition: restore
  EXPECT_FALSE(store.hold.held);
}

// The race the conditional form closes: one thread flips the overlay, the
// other the setting, each followed by its own sync. Whatever the interleaving,
// once both are done the banners match the final facts.
TEST(BannerMute, ConcurrentChangesNeverLeaveBannersMuted) {
  for (int round = 0; round < 50; ++round) {
    FakeStore store;
    FakeRegistry reg;
    reg.value = 1;
    std::atomic<bool> overlay{true}, setting{true};
    auto wanted = [&] { return overlay.load() && setting.load(); };
    applyBannerMuteIf(store, reg, wanted);
    std::thread hider([&] {
      overlay = false;
      applyBannerMuteIf(store, reg, wanted);
    });
    std::thread toggler([&] {
      setting = false;
      applyBannerMuteIf(store, reg, wanted);
      setting = true;
      applyBannerMuteIf(store, reg, wanted);
    });
    hider.join();
    toggler.join();
    std::lock_guard<std::mutex> lk(bannerMu);
    EXPECT_FALSE(store.hold.held);
    EXPECT_EQ(reg.value, std::optional<std::uint32_t>(1u));
  }
}

// Crash order: a process may end between any two steps. The hold must be in
// the store before the registry is muted (else a crash leaves banners off with
// nothing to give them back), and cleared only after the value was written
// back (else a crash leaves banners off with the hold already gone). Store and
// registry write into one record, so the order between them is seen.
TEST(BannerMute, HoldIsStoredBeforeMutingAndClearedOnlyAfterGivingBack) {
  std::vector<std::string> ops;
  struct Store : toastStore {
    std::vector<std::string>& ops;
    ToastHold hold;
    explicit Store(std::vector<std::string>& o) : ops(o) {}
    ToastHold toastHold() override { return hold; }
    void setToastHold(bool held, std::int64_t value) override {
      hold = {held, value};
      ops.push_back(std::string(held ? "hold " : "release ") + std::to_string(value));
    }
  } store(ops);
  struct Registry : toastRegistry {
    std::vector<std::string>& ops;
    std::optional<std::uint32_t> value;
    explicit Registry(std::vector<std::string>& o) : ops(o) {}
    bool read(std::uint32_t& v) override {
      ops.push_back("read");
      if (!value) return false;
      v = *value;
      return true;
    }
    void write(std::uint32_t v) override {
      ops.push_back("write " + std::to_string(v));
      value = v;
    }
    void remove() override {
      ops.push_back("remove");
      value.reset();
    }
  } reg(ops);

  struct Case {
    const char* name;
    std::optional<std::uint32_t> before;
    std::vector<std::string> mute, restore;
  } cases[] = {
      {"value 1", 1u, {"read", "hold 1", "write 0"}, {"read", "write 1", "release 0"}},
      {"no value", std::nullopt, {"read", "hold -1", "write 0"}, {"read", "remove", "release 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reg.value = c.before;
    ops.clear();
    applyBannerMute(store, reg, true);
    EXPECT_EQ(ops, c.mute);
    ops.clear();
    applyBannerMute(store, reg, false);
    EXPECT_EQ(ops, c.restore);
  }
}
