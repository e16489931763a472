// The global shortcuts and the dimming strength against the real Win32 calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/hotkeys.h"
#include "app/native_ops.h"
#include "dimming/smoke.h"
#include "timer/pomodoro.h"

using namespace dp;
using namespace std::chrono_literals;

namespace {

// Waits for a condition with a bound; never a fixed sleep.
template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

struct Fired {
  std::atomic<int> startPause{0}, dim{0};
  std::function<void(int)> fn() {
    return [this](int id) {
      if (id == kHotkeyStartPause) ++startPause;
      if (id == kHotkeyDim) ++dim;
    };
  }
};

void press(std::vector<WORD> keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    in.push_back(i);
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *it;
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

TEST(Hotkeys, RegisteredDeliveredByInjectedInputAndDroppedWhenSwitchedOff) {
  Fired fired;
  GlobalHotkeys& hk = globalHotkeys();
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(hk.taken().startPause);
  EXPECT_FALSE(hk.taken().dim);
  ASSERT_NE(hk.window(), 0u);

  press({VK_CONTROL, VK_MENU, VK_SPACE});
  EXPECT_TRUE(eventually([&] { return fired.startPause.load() == 1; })) << "Ctrl+Alt+Space by injected input";
  press({VK_CONTROL, VK_MENU, 'D'});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 1; })) << "Ctrl+Alt+D by injected input";
  press({VK_MENU, VK_SPACE});
  std::this_thread::sleep_for(200ms);  // nothing may arrive; give it the chance
  EXPECT_EQ(fired.startPause.load(), 1) << "Alt+Space alone is not ours";

  // Switched off: the combination is given back, so the system lets another
  // registration of it succeed.
  hk.apply(false, true, fired.fn());
  EXPECT_TRUE(RegisterHotKey(nullptr, 99, MOD_CONTROL | MOD_ALT, VK_SPACE)) << "given back";
  UnregisterHotKey(nullptr, 99);
  EXPECT_FALSE(RegisterHotKey(nullptr, 98, MOD_CONTROL | MOD_ALT, 'D')) << "still held";
  press({VK_CONTROL, VK_MENU, VK_SPACE});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fired.startPause.load(), 1);

  // The message itself, as the system posts it, reaches the action.
  PostMessageW(reinterpret_cast<HWND>(hk.window()), WM_HOTKEY, kHotkeyDim, 0);
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 2; }));
  hk.stop();
  EXPECT_EQ(hk.window(), 0u);
}

TEST(Hotkeys, ACombinationAnotherProgramHoldsIsReportedTakenAndTakenOverOnceFree) {
  const char* tools = std::getenv("DP_TOOLS_DIR");
  ASSERT_NE(tools, nullptr);
  const std::wstring evName = L"DuskPaneTestHotkeyHeld-" + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, evName.c_str());
  ASSERT_NE(ready, nullptr);
  std::string dir = tools;
  std::wstring cmd = L"\"" + std::wstring(dir.begin(), dir.end()) + L"\\dp_hotkeyholder.exe\" " + evName;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0) << "the holder registered Ctrl+Alt+D";

  Fired fired;
  GlobalHotkeys& hk = globalHotkeys();
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(hk.taken().startPause);
  EXPECT_TRUE(hk.taken().dim) << "held by the other program";

  // Switched off, a taken shortcut is no longer reported.
  hk.apply(true, false, fired.fn());
  EXPECT_FALSE(hk.taken().dim);

  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  // Free again: the next apply takes it.
  EXPECT_TRUE(eventually([&] {
    hk.apply(true, true, fired.fn());
    return !hk.taken().dim;
  }));
  hk.stop();
}

// Shutdown stops the shortcuts on the card's window thread, which an action in
// flight may be waiting on: the stop lets the busy thread go instead of
// waiting for it for ever.
TEST(Hotkeys, StopDoesNotHangOnAnActionInFlight) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> entered{0};
  GlobalHotkeys& hk = globalHotkeys();
  hk.apply(true, false, [&](int) {
    ++entered;
    WaitForSingleObject(release, 20000);
  });
  PostMessageW(reinterpret_cast<HWND>(hk.window()), WM_HOTKEY, kHotkeyStartPause, 0);
  ASSERT_TRUE(eventually([&] { return entered.load() == 1; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    hk.stop();
    stopped = true;
  });
  const bool returned = eventually([&] { return stopped.load(); }, 10000ms);
  SetEvent(release);
  stopper.join();
  EXPECT_TRUE(returned) << "stop returned while the action still ran";
  EXPECT_EQ(hk.window(), 0u);
  // The shortcut comes back with the next apply, on a fresh thread.
  Fired fired;
  EXPECT_TRUE(eventually([&] {
    hk.apply(true, false, fired.fn());
    return !hk.taken().startPause;
  }));
  hk.stop();
  CloseHandle(release);
}

// Wine cannot load another keyboard layout (LoadKeyboardLayout answers the US
// one) and its ToUnicodeEx gives no AltGr character from a key-state array:
// the layout's answer is put in through the seam, the rest is real.
namespace layouts {
std::atomic<bool> croatian{false};
ComboKeyFacts facts(std::uintptr_t, unsigned mods, unsigned vk) {
  // AltGr+D types đ on a Croatian keyboard; AltGr+Space types nothing there.
  if (croatian.load() && mods == (kModControl | kModAlt) && vk == kVkD) return factsFromToUnicode(1, 0x0111);
  return factsFromToUnicode(0, 0);
}
std::atomic<unsigned long> refuseWith{0};
bool refusing(std::uintptr_t hwnd, int id, unsigned mods, unsigned vk, unsigned long* error) {
  if (id == kHotkeyDim && refuseWith.load()) {
    *error = refuseWith.load();
    return false;
  }
  if (RegisterHotKey(reinterpret_cast<HWND>(hwnd), id, mods, vk)) return true;
  *error = GetLastError();
  return false;
}
}  // namespace layouts

TEST(Hotkeys, ACombinationThatTypesACharacterInTheLayoutIsLeftToIt) {
  // What Wine's own layout says, through the real ToUnicodeEx: its US layout
  // types nothing with Ctrl+Alt, and the plain key is its letter.
  const auto us = reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(0));
  EXPECT_FALSE(typesCharacter(comboFactsWin32(us, kModControl | kModAlt, kVkD)));
  EXPECT_FALSE(typesCharacter(comboFactsWin32(us, kModControl | kModAlt, kVkSpace)));
  EXPECT_EQ(comboCharText(comboFactsWin32(us, 0, kVkD)), "d");

  comboFactsHook = layouts::facts;
  layouts::croatian = true;
  Fired fired;
  GlobalHotkeys& hk = globalHotkeys();
  hk.apply(true, true, fired.fn());
  EXPECT_EQ(hk.taken().dimTypes, "\xC4\x91") << "the settings can say what it types";
  EXPECT_FALSE(hk.taken().dim) << "not another program's";
  EXPECT_EQ(hk.taken().startPauseTypes, "");
  EXPECT_TRUE(RegisterHotKey(nullptr, 97, MOD_CONTROL | MOD_ALT, 'D')) << "AltGr+D is left to the layout";
  UnregisterHotKey(nullptr, 97);
  EXPECT_FALSE(RegisterHotKey(nullptr, 96, MOD_CONTROL | MOD_ALT, VK_SPACE)) << "Ctrl+Alt+Space is still ours";
  press({VK_CONTROL, VK_MENU, 'D'});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fired.dim.load(), 0);

  // Back to a layout where it types nothing: taken at the next look.
  layouts::croatian = false;
  hk.apply(true, true, fired.fn());
  EXPECT_EQ(hk.taken().dimTypes, "");
  EXPECT_FALSE(RegisterHotKey(nullptr, 97, MOD_CONTROL | MOD_ALT, 'D')) << "ours again";
  press({VK_CONTROL, VK_MENU, 'D'});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 1; }));
  // And the other way, with the shortcut held: it is given back.
  layouts::croatian = true;
  hk.apply(true, true, fired.fn());
  EXPECT_TRUE(RegisterHotKey(nullptr, 97, MOD_CONTROL | MOD_ALT, 'D')) << "given back to the layout";
  UnregisterHotKey(nullptr, 97);
  hk.stop();
  comboFactsHook = nullptr;
  layouts::croatian = false;
}

// The user switches the layout (of the program in front) while the card
// runs: the shortcut follows within the layout poll, both ways.
namespace layouts {
constexpr std::uintptr_t kUs = 0x04090409, kCroatian = 0x041A041A;
std::atomic<std::uintptr_t> inUse{kUs};
std::uintptr_t current() { return inUse.load(); }
ComboKeyFacts byLayout(std::uintptr_t layout, unsigned mods, unsigned vk) {
  if (layout == kCroatian && mods == (kModControl | kModAlt) && vk == kVkD) return factsFromToUnicode(1, 0x0111);
  return factsFromToUnicode(0, 0);
}
}  // namespace layouts

TEST(Hotkeys, ASwitchOfLayoutIsFollowed) {
  layoutInUseHook = layouts::current;
  comboFactsHook = layouts::byLayout;
  layouts::inUse = layouts::kUs;
  Fired fired;
  GlobalHotkeys& hk = globalHotkeys();
  hk.apply(true, true, fired.fn());
  EXPECT_EQ(hk.taken().dimTypes, "");
  EXPECT_FALSE(RegisterHotKey(nullptr, 97, MOD_CONTROL | MOD_ALT, 'D')) << "ours with the US layout";

  layouts::inUse = layouts::kCroatian;
  EXPECT_TRUE(eventually([&] { return hk.taken().dimTypes == "\xC4\x91"; })) << "noticed without an apply";
  EXPECT_TRUE(RegisterHotKey(nullptr, 97, MOD_CONTROL | MOD_ALT, 'D')) << "given back to the layout";
  UnregisterHotKey(nullptr, 97);

  layouts::inUse = layouts::kUs;
  EXPECT_TRUE(eventually([&] { return hk.taken().dimTypes.empty(); }));
  EXPECT_FALSE(RegisterHotKey(nullptr, 97, MOD_CONTROL | MOD_ALT, 'D')) << "ours again";
  hk.stop();
  comboFactsHook = nullptr;
  layoutInUseHook = nullptr;
}

TEST(Hotkeys, ARefusalOtherThanTakenIsReportedAsWhatItIs) {
  registerHotkeyHook = layouts::refusing;
  Fired fired;
  GlobalHotkeys& hk = globalHotkeys();
  layouts::refuseWith = ERROR_NOT_ENOUGH_MEMORY;
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(hk.taken().dim) << "no other program holds it";
  EXPECT_NE(hk.taken().dimError.find("(error 8)"), std::string::npos) << hk.taken().dimError;
  EXPECT_EQ(hk.taken().startPauseError, "");
  hk.apply(true, false, fired.fn());
  EXPECT_EQ(hk.taken().dimError, "") << "switched off: no note";

  layouts::refuseWith = 1409;  // ERROR_HOTKEY_ALREADY_REGISTERED
  hk.apply(true, true, fired.fn());
  EXPECT_TRUE(hk.taken().dim);
  EXPECT_EQ(hk.taken().dimError, "");
  hk.stop();
  registerHotkeyHook = nullptr;
  layouts::refuseWith = 0;
}

// Whether another registration of the combination would succeed now.
bool freeNow(UINT mods, UINT vk) {
  if (!RegisterHotKey(nullptr, 90, mods, vk)) return false;
  UnregisterHotKey(nullptr, 90);
  return true;
}

KeyCombo combo(const char* text) { return *parseKeyCombo(text); }

// The user chooses other combinations: each change gives the old one back
// before the new one acts, and one another program holds is reported taken
// with nothing of the old one left registered.
TEST(Hotkeys, AChosenCombinationReplacesTheOldOne) {
  Fired fired;
  GlobalHotkeys& hk = globalHotkeys();
  hk.apply(true, true, fired.fn());
  ASSERT_FALSE(freeNow(MOD_CONTROL | MOD_ALT, 'D'));

  hk.apply(true, true, combo("Ctrl+Alt+Space"), combo("Ctrl+Shift+F9"), fired.fn());
  EXPECT_FALSE(hk.taken().dim);
  EXPECT_TRUE(freeNow(MOD_CONTROL | MOD_ALT, 'D')) << "the old combination is given back";
  EXPECT_FALSE(freeNow(MOD_CONTROL | MOD_SHIFT, VK_F9)) << "the new one is ours";
  EXPECT_FALSE(freeNow(MOD_CONTROL | MOD_ALT, VK_SPACE)) << "the unchanged one stays ours";
  press({VK_CONTROL, VK_MENU, 'D'});
  press({VK_CONTROL, VK_SHIFT, VK_F9});
  EXPECT_TRUE(eventually([&] { return fired.dim.load() == 1; })) << "the new one acts";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fired.dim.load(), 1) << "the old one no longer does";

  // Both at once, one onto the combination the other gives up, with the
  // Windows key and Shift.
  hk.apply(true, true, combo("Ctrl+Shift+F9"), combo("Alt+Shift+Win+K"), fired.fn());
  EXPECT_FALSE(freeNow(MOD_ALT | MOD_SHIFT | MOD_WIN, 'K'));
  EXPECT_TRUE(freeNow(MOD_CONTROL | MOD_ALT, VK_SPACE));
  press({VK_CONTROL, VK_SHIFT, VK_F9});
  EXPECT_TRUE(eventually([&] { return fired.startPause.load() == 1; }));

  // Onto a combination another program holds: taken, and the combination
  // it had before is not left registered.
  const char* tools = std::getenv("DP_TOOLS_DIR");
  ASSERT_NE(tools, nullptr);
  const std::wstring evName = L"DuskPaneTestHotkeyChosen-" + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, evName.c_str());
  ASSERT_NE(ready, nullptr);
  std::string dir = tools;
  std::wstring cmd = L"\"" + std::wstring(dir.begin(), dir.end()) + L"\\dp_hotkeyholder.exe\" " + evName;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0) << "the holder registered Ctrl+Alt+D";
  hk.apply(true, true, combo("Ctrl+Shift+F9"), combo("Ctrl+Alt+D"), fired.fn());
  EXPECT_TRUE(hk.taken().dim);
  EXPECT_FALSE(hk.taken().startPause);
  EXPECT_TRUE(freeNow(MOD_ALT | MOD_SHIFT | MOD_WIN, 'K')) << "the old combination is not left registered";
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);

  // Back to the defaults: all ours again.
  hk.apply(true, true, fired.fn());
  EXPECT_FALSE(hk.taken().dim);
  EXPECT_TRUE(freeNow(MOD_CONTROL | MOD_SHIFT, VK_F9));
  EXPECT_FALSE(freeNow(MOD_CONTROL | MOD_ALT, 'D'));
  EXPECT_FALSE(freeNow(MOD_CONTROL | MOD_ALT, VK_SPACE));
  hk.stop();
}

TEST(DimStrength, AppliedToTheOverlayAtOnce) {
  ensureSmokeWindow();
  HWND smoke = reinterpret_cast<HWND>(smokeWindow());
  ASSERT_NE(smoke, nullptr);
  auto alpha = [&] {
    BYTE a = 0;
    COLORREF key = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(smoke, &key, &a, &flags));
    EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
    return static_cast<int>(a);
  };
  EXPECT_EQ(alpha(), 170) << "the default strength";
  platformNativeOps().setDimAlpha(dimAlpha(40));
  EXPECT_EQ(alpha(), 102);
  platformNativeOps().setDimAlpha(dimAlpha(90));
  EXPECT_EQ(alpha(), 229);
  EXPECT_EQ(smokeAlpha(), 229);
}

}  // namespace
