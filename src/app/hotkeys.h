#pragma once
// The global shortcuts on Windows: a thread of their own with a message-only
// window, where RegisterHotKey delivers WM_HOTKEY while any program has the
// focus. A combination another program already holds is reported as taken
// and tried again now and then; nothing else changes. A combination that
// types a character with the keyboard layout of the program in front (Ctrl+Alt
// is AltGr) is left to the layout while that layout is in use.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/hotkey_layout.h"
#include "app/hotkey_timing.h"
#include "app/native_ops.h"
#include "base/key_combo.h"

namespace dp {

constexpr unsigned kModAlt = 0x0001;
constexpr unsigned kModControl = 0x0002;
constexpr unsigned kModShift = 0x0004;
constexpr unsigned kModWin = 0x0008;
constexpr unsigned kModNoRepeat = 0x4000;
constexpr unsigned kVkSpace = 0x20;
constexpr unsigned kVkD = 0x44;

struct HotkeyCombo {
  int id;
  unsigned mods;
  unsigned vk;
};
constexpr HotkeyCombo kHotkeyCombos[] = {
    {kHotkeyStartPause, kModControl | kModAlt, kVkSpace},
    {kHotkeyDim, kModControl | kModAlt, kVkD},
};

// RegisterHotKey's modifiers for a chosen combination.
constexpr unsigned win32Mods(const KeyCombo& c) {
  return ((c.mods & kKeyModCtrl) ? kModControl : 0) | ((c.mods & kKeyModAlt) ? kModAlt : 0) |
         ((c.mods & kKeyModShift) ? kModShift : 0) | ((c.mods & kKeyModSuper) ? kModWin : 0);
}

// Ctrl+Alt is AltGr with the layouts that have one, so only a combination
// holding both (and not the Windows key, which types nothing) can type a
// character there.
constexpr bool mayTypeWithLayout(unsigned mods) {
  return (mods & kModControl) && (mods & kModAlt) && !(mods & kModWin);
}

// The keyboard layout in use is looked at this often while a shortcut is
// wanted: each program has its own, and the user switches between them.
constexpr unsigned kLayoutPollMs = 1000;

// Test seams, null in the program. The registration (false with the error
// in `error`), what a combination gives with a layout (an HKL), and the
// layout in use.
using RegisterHotkeyFn = bool (*)(std::uintptr_t hwnd, int id, unsigned mods, unsigned vk, unsigned long* error);
using ComboFactsFn = ComboKeyFacts (*)(std::uintptr_t layout, unsigned mods, unsigned vk);
using LayoutInUseFn = std::uintptr_t (*)();
inline std::atomic<RegisterHotkeyFn> registerHotkeyHook{nullptr};
inline std::atomic<ComboFactsFn> comboFactsHook{nullptr};
inline std::atomic<LayoutInUseFn> layoutInUseHook{nullptr};

// What ToUnicodeEx makes of the combination with that layout.
ComboKeyFacts comboFactsWin32(std::uintptr_t layout, unsigned mods, unsigned vk);

class GlobalHotkeys {
 public:
  ~GlobalHotkeys();
  // Starts the thread on first use; registers the wanted combinations and
  // unregisters the others, and answers once that is done.
  void apply(bool startPause, bool dim, std::function<void(int)> onHotkey);
  // The same with the combinations the user chose; a change lets go of the
  // old combination before the new one is registered.
  void apply(bool startPause, bool dim, const KeyCombo& startPauseKeys, const KeyCombo& dimKeys,
             std::function<void(int)> onHotkey);
  HotkeysTaken taken() const;
  // Unregisters everything and ends the thread.
  void stop();
  // The message-only window (0 before the first apply); tests post to it.
  std::uintptr_t window() const { return hwnd_.load(); }

  // Window procedure work (the shortcuts' thread).
  void sync();
  void fire(int id);
  // The layout poll: syncs again when the layout in use changed.
  void layoutTick();

 private:
  void run(unsigned gen);

  mutable std::mutex mu_;  // wanted_, combos_, onHotkey_, types_, errors_, the start and stop
  bool wanted_[2] = {false, false};
  HotkeyCombo combos_[2] = {kHotkeyCombos[0], kHotkeyCombos[1]};
  HotkeyCombo registeredAs_[2] = {kHotkeyCombos[0], kHotkeyCombos[1]};  // shortcuts' thread only
  std::function<void(int)> onHotkey_;
  bool registered_[2] = {false, false};  // shortcuts' thread only
  std::atomic<bool> taken_[2] = {false, false};
  std::string types_[2], errors_[2];  // under mu_
  std::uintptr_t layout_ = 0;         // at the last sync; shortcuts' thread only
  std::atomic<std::uintptr_t> hwnd_{0};
  std::thread thread_;
  std::condition_variable ready_;
  bool started_ = false;
  bool readyFlag_ = false;
  unsigned gen_ = 0;        // the thread started last
  unsigned exitedGen_ = 0;  // the thread whose run() returned last
};

GlobalHotkeys& globalHotkeys();

}  // namespace dp
