// The Run value and Task Manager's verdict on it, in the prefix's own HKCU.
// Each test works under scratch keys of its own (the real Run key is the
// user's), set up and read back with raw calls, so the keeper is never its
// own witness.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "app/login_start.h"

using namespace dp;

namespace {

struct RawValue {
  DWORD type = 0;
  std::wstring text;  // REG_SZ, without the terminator
  std::string bytes;  // anything else
};

struct RunKeys : ::testing::Test {
  std::wstring root = L"Software\\DuskPaneTests\\RunValue-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount64());
  std::wstring run = root + L"\\Run";
  std::wstring approved = root + L"\\StartupApproved\\Run";
  RunValueKeys keys;

  void SetUp() override {
    keys.run = narrow(run);
    keys.approved = narrow(approved);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()); }

  static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

  void put(const std::wstring& sub, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, L"DuskPane", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
  }
  void putCommand(const std::wstring& command) {
    put(run, REG_SZ, command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }
  void putApproved(unsigned char first) {
    const unsigned char bytes[12] = {first, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
    put(approved, REG_BINARY, bytes, sizeof bytes);
  }
  std::optional<RawValue> get(const std::wstring& sub) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
    RawValue v;
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    const LONG rc = RegQueryValueExW(k, L"DuskPane", nullptr, &v.type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    if (v.type == REG_SZ) {
      v.text.assign(buf, size / sizeof(wchar_t));
      while (!v.text.empty() && v.text.back() == L'\0') v.text.pop_back();
    } else {
      v.bytes.assign(reinterpret_cast<const char*>(buf), size);
    }
    return v;
  }
};

constexpr const char* kExe = "C:\\Program Files\\Dusk Pane\\duskpane.exe";
constexpr const wchar_t* kQuoted = L"\"C:\\Program Files\\Dusk Pane\\duskpane.exe\" --at-login";

TEST_F(RunKeys, OnWritesTheQuotedPathOffRemovesIt) {
  RunValue keeper(keys, kExe);
  EXPECT_FALSE(keeper.status().on);
  ASSERT_TRUE(keeper.set(true));  // the Run key is made on the way
  auto v = get(run);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v->text, kQuoted);
  EXPECT_TRUE(keeper.status().on);
  EXPECT_FALSE(keeper.status().blocked);
  // Task Manager's key is its own: never written by us.
  EXPECT_FALSE(get(approved));

  ASSERT_TRUE(keeper.set(false));
  EXPECT_FALSE(get(run));
  EXPECT_FALSE(keeper.status().on);
  EXPECT_TRUE(keeper.set(false));  // already off
  ASSERT_TRUE(keeper.set(true));
  EXPECT_TRUE(keeper.status().on);
}

TEST_F(RunKeys, TaskManagersOffShowsOffAndStaysTheUsers) {
  RunValue keeper(keys, kExe);
  ASSERT_TRUE(keeper.set(true));
  struct Case {
    unsigned char first;
    bool on, blocked;
  } cases[] = {{0x03, false, true}, {0x02, true, false}, {0x07, false, true}, {0x06, true, false}};
  for (const Case& c : cases) {
    putApproved(c.first);
    const LoginStartStatus s = keeper.status();
    EXPECT_EQ(s.on, c.on) << int(c.first);
    EXPECT_EQ(s.blocked, c.blocked) << int(c.first);
  }
  // Held off: writing the Run value again (as a moved program does) leaves
  // the verdict as the user left it.
  putApproved(0x03);
  putCommand(L"\"D:\\old\\duskpane.exe\"");
  keeper.followExecutable();
  EXPECT_EQ(get(run)->text, kQuoted);
  auto a = get(approved);
  ASSERT_TRUE(a);
  EXPECT_EQ(static_cast<unsigned char>(a->bytes.at(0)), 0x03);
  EXPECT_TRUE(keeper.status().blocked);
}

TEST_F(RunKeys, TheValueFollowsAMovedExecutable) {
  RunValue keeper(keys, kExe);
  // Off: nothing is written at start.
  keeper.followExecutable();
  EXPECT_FALSE(get(run));

  putCommand(L"\"D:\\Downloads\\duskpane.exe\"");
  keeper.followExecutable();
  EXPECT_EQ(get(run)->text, kQuoted);

  // The same file told another way is left alone, with what follows it.
  const std::wstring same = L"\"c:/program files/dusk pane/DUSKPANE.EXE\" --later --at-login";
  putCommand(same);
  keeper.followExecutable();
  EXPECT_EQ(get(run)->text, same);

  // The same file, written before the value said its start is the session's.
  putCommand(L"\"C:\\Program Files\\Dusk Pane\\duskpane.exe\"");
  keeper.followExecutable();
  EXPECT_EQ(get(run)->text, kQuoted);
}

TEST_F(RunKeys, TheRunningExecutableIsAFullPath) {
  const std::string exe = runningExecutable();
  ASSERT_GT(exe.size(), 3u);
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  EXPECT_NE(exe.find("run_value_test.exe"), std::string::npos) << exe;
}

}  // namespace
