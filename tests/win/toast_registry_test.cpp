/*
 * Checks the registry side of banner muting against the real ToastEnabled value in the current
 * user's hive. It covers which stored shapes the reader accepts, what applyBannerMute holds and
 * puts back for each, and that a missing key is never created. Helpers set the value up and read
 * it back with direct registry calls. A FakeStore takes the preference store's place, so the hold
 * can be inspected after each call. Each case starts from ensureKey, which leaves the key present
 * and the value absent.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

#include "dimming/toast.h"

using namespace dp;

namespace {

constexpr wchar_t kSubkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
constexpr wchar_t kValue[] = L"ToastEnabled";

// The prefix's own HKCU: the tests set the value up with raw calls and read
// it back the same way, so the program's reader is never its own witness.
struct RawValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Creates the key if it is absent and deletes only the value, so every case begins from key
// present and value missing. A failed create ends only this helper, because ASSERT returns from a
// void function, and the test is still marked failed.
void ensureKey() {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegDeleteValueW(k, kValue);
  RegCloseKey(k);
}

void setRaw(DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSubkey, 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
  RegSetValueExW(k, kValue, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}

std::optional<RawValue> getRaw() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSubkey, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  RawValue v;
  // 64 bytes covers every shape the tests write, which is at most eight. On success size is
  // rewritten to the stored length, and the resize below trims to it, so a DWORD yields
  // data.size() 4.
  DWORD size = 64;
  v.data.resize(size);
  LONG rc = RegQueryValueExW(k, kValue, nullptr, &v.type, v.data.data(), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  v.data.resize(size);
  return v;
}

std::optional<DWORD> getDword() {
  auto v = getRaw();
  // A value counts only if it is REG_DWORD and exactly four bytes long. Any other type or length
  // gives nullopt, the same as a missing value.
  if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
  DWORD d = 0;
  std::memcpy(&d, v->data.data(), 4);
  return d;
}

bool keyExists() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSubkey, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Keeps only the last hold written, so a test can check held and orig after each applyBannerMute
// call.
struct FakeStore : toastStore {
  ToastHold hold;
  ToastHold toastHold() override { return hold; }
  void setToastHold(bool held, std::int64_t value) override { hold = {held, value}; }
};

}  // namespace

TEST(ToastRegistry, OnlyAFourByteDwordIsUsable) {
  const DWORD one = 1, top = 0xFFFFFFFF;
  const unsigned long long qword = 1;
  const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const BYTE four[4] = {1, 0, 0, 0};
  const wchar_t sz[] = L"1";
  struct Case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {"dword 1", REG_DWORD, &one, 4, true, 1},
      {"dword top bit", REG_DWORD, &top, 4, true, 0xFFFFFFFF},
      {"string", REG_SZ, sz, sizeof(sz), false, 0},
      {"qword", REG_QWORD, &qword, 8, false, 0},
      {"binary of 8 bytes", REG_BINARY, eight, 8, false, 0},
      {"binary of 4 bytes", REG_BINARY, four, 4, false, 0},
  };
  realToastRegistry reg;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ensureKey();
    setRaw(c.type, c.data, c.size);
    // Seeded with 12345, so a read that reported success without writing v would show up as a
    // mismatch.
    std::uint32_t v = 12345;
    EXPECT_EQ(reg.read(v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  ensureKey();
  std::uint32_t v = 0;
  EXPECT_FALSE(reg.read(v)) << "missing value";
}

TEST(ToastRegistry, MuteAndRestoreAgainstTheRealValue) {
  const DWORD top = 0xFFFFFFFF, one = 1;
  const wchar_t sz[] = L"1";
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;  // 0: no value at all
    // The original value as the store keeps it, as a DWORD widened to 64 bits. So 0xFFFFFFFF
    // becomes 4294967295, not -1, and -1 is left to mark an unusable or absent value.
    std::int64_t held;
    std::optional<DWORD> after;  // the value once restored; nullopt: deleted
  } cases[] = {
      {"on", REG_DWORD, &one, 4, 1, 1u},
      {"top bit set", REG_DWORD, &top, 4, 4294967295LL, 0xFFFFFFFFu},
      {"missing", REG_NONE, nullptr, 0, -1, std::nullopt},
      {"string", REG_SZ, sz, sizeof(sz), -1, std::nullopt},
      {"binary of 8 bytes", REG_BINARY, eight, 8, -1, std::nullopt},
  };
  realToastRegistry reg;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ensureKey();
    if (c.size) setRaw(c.type, c.data, c.size);
    FakeStore store;
    applyBannerMute(store, reg, true);
    // While muted, the value is a four-byte REG_DWORD 0 in every case, even when it was a string,
    // binary or missing before.
    EXPECT_EQ(getDword(), std::optional<DWORD>(0u));
    EXPECT_TRUE(store.hold.held);
    EXPECT_EQ(store.hold.orig, c.held);
    applyBannerMute(store, reg, false);
    EXPECT_EQ(getDword(), c.after);
    // With orig -1, restoring deletes the value outright, so neither a DWORD nor the earlier
    // string or binary shape is left behind.
    if (!c.after) {
      EXPECT_FALSE(getRaw().has_value()) << "the value is deleted, not rewritten";
    }
    EXPECT_FALSE(store.hold.held);
  }
}

TEST(ToastRegistry, MissingKeyIsNeverCreated) {
  ensureKey();
  // RegDeleteKeyW succeeds only on a key without subkeys. If it fails, the test stops here instead
  // of passing against a key that still exists.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, kSubkey), ERROR_SUCCESS);
  realToastRegistry reg;
  std::uint32_t v = 0;
  EXPECT_FALSE(reg.read(v));
  FakeStore store;
  applyBannerMute(store, reg, true);  // the hold is still taken ...
  EXPECT_TRUE(store.hold.held);
  EXPECT_EQ(store.hold.orig, -1);
  EXPECT_FALSE(keyExists());
  applyBannerMute(store, reg, false);  // ... and cleared
  EXPECT_FALSE(store.hold.held);
  EXPECT_FALSE(keyExists());
  ensureKey();  // leave the prefix as a fresh one would look to later tests
}
