#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "app/native_ops.h"
#include "dimming/native.h"
#include "dimming/toast.h"
#include "app/globals.h"
#include "base/log.h"
#include "timer/prefs.h"

using namespace dp;

namespace {

constexpr wchar_t kSubkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
constexpr wchar_t kValue[] = L"ToastEnabled";

void setDword(std::optional<DWORD> v) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  if (v) {
    DWORD d = *v;
    RegSetValueExW(k, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4);
  } else {
    RegDeleteValueW(k, kValue);
  }
  RegCloseKey(k);
}

std::optional<DWORD> getDword() {
  DWORD d = 0, size = 4, type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kSubkey, kValue, RRF_RT_ANY, &type, &d, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return type == REG_DWORD ? std::optional<DWORD>(d) : std::nullopt;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Keeps the preferences file and the log of these tests in a folder of
// their own rather than the prefix user's.
class BannerMute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    std::wstring dir = std::wstring(tmp) + L"dp-banner-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    _wputenv_s(L"LOCALAPPDATA", dir.c_str());
    folder() = dir;
  }
  static void TearDownTestSuite() {
    for (const std::string& f : {prefsPath(), prefsPath() + ".tmp", logPath(), logPath() + ".old"}) {
      std::wstring w(f.begin(), f.end());
      DeleteFileW(w.c_str());
    }
    RemoveDirectoryW(folder().c_str());
  }
  static std::wstring& folder() {
    static std::wstring dir;
    return dir;
  }
  void SetUp() override {
    pomo.setToastHold(false, 0);
    pomo.setMuteToasts(true);
  }
};

}  // namespace

TEST_F(BannerMute, StaleHoldFromAnEarlierRunIsUndoneAndLogged) {
  setDword(0);                 // what the crashed run left: banners off ...
  pomo.setToastHold(true, 1);  // ... and the hold it saved
  restoreStaleBannerMute();
  EXPECT_EQ(getDword(), std::optional<DWORD>(1u));
  EXPECT_FALSE(pomo.toastHold().held);
  auto prefs = nlohmann::json::parse(slurp(prefsPath()), nullptr, false);
  ASSERT_TRUE(prefs.is_object());
  EXPECT_EQ(prefs.value("toastHeld", true), false);
  EXPECT_NE(slurp(logPath()).find("restoring notification setting left muted by a previous run"), std::string::npos);

  // Without a hold: nothing happens, nothing is logged.
  std::string logBefore = slurp(logPath());
  setDword(0);
  restoreStaleBannerMute();
  EXPECT_EQ(getDword(), std::optional<DWORD>(0u));
  EXPECT_EQ(slurp(logPath()), logBefore);
}

TEST_F(BannerMute, FollowsOverlayAndSettingThroughTheModel) {
  setDword(1);
  std::atomic<bool> overlay{false};
  auto wanted = [&] { return overlay.load() && pomo.muteToastsNow(); };

  pomo.setMuteToasts(false);  // overlay off: the setting alone touches nothing
  setBannersMutedIf(wanted);
  EXPECT_EQ(getDword(), std::optional<DWORD>(1u));
  EXPECT_FALSE(pomo.toastHold().held);

  pomo.setMuteToasts(true);
  overlay = true;
  setBannersMutedIf(wanted);
  EXPECT_EQ(getDword(), std::optional<DWORD>(0u));
  EXPECT_TRUE(pomo.toastHold().held);
  EXPECT_EQ(pomo.toastHold().orig, 1);

  pomo.setMuteToasts(false);  // turned off while dimmed: given back at once
  setBannersMutedIf(wanted);
  EXPECT_EQ(getDword(), std::optional<DWORD>(1u));
  EXPECT_FALSE(pomo.toastHold().held);

  pomo.setMuteToasts(true);
  setBannersMutedIf(wanted);
  EXPECT_EQ(getDword(), std::optional<DWORD>(0u));
  setBannersMuted(false);  // shutdown's restore
  EXPECT_EQ(getDword(), std::optional<DWORD>(1u));
  EXPECT_FALSE(pomo.toastHold().held);
}

// The mute setting's setter of the Windows native side: it always stores the
// setting, and touches the registry only while dimming is on.
TEST_F(BannerMute, SetMuteToastsOfTheNativeSideFollowsTheOverlay) {
  NativeOps& ops = platformNativeOps();
  setDword(1);
  smokeOn.store(false);
  struct Step {
    bool overlay, muted;
    std::optional<DWORD> value;
    bool held;
  } steps[] = {
      {false, false, 1u, false},  // off: stored only
      {false, true, 1u, false},   // off: stored only, nothing muted
      {true, false, 1u, false},   // dimmed, setting off: nothing to mute
      {true, true, 0u, true},     // dimmed, setting on: muted at once
      {true, false, 1u, false},   // turned off while dimmed: given back at once
      {true, true, 0u, true},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    smokeOn.store(s.overlay);
    ops.setMuteToasts(pomo, s.muted);
    EXPECT_EQ(pomo.muteToastsNow(), s.muted);
    EXPECT_EQ(getDword(), s.value);
    EXPECT_EQ(pomo.toastHold().held, s.held);
  }
  smokeOn.store(false);
  ops.setBannersMuted(false);
  EXPECT_EQ(getDword(), std::optional<DWORD>(1u));
}
