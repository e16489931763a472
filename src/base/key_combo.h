#pragma once
// A global shortcut's combination as the user chooses it and the preferences
// keep it: text such as "Ctrl+Alt+Space", read without regard to letter case,
// spaces around the parts or the order of the modifiers, and written back in
// one form (modifiers Ctrl, Alt, Shift, Win/Super in that order, the key
// last). The keys are those every keyboard has in the same place whatever its
// layout names them: letters, digits, F1 to F12, Space and the editing and
// arrow keys. Each knows its Windows virtual key and its X11 keysym.
#include <optional>
#include <string>
#include <string_view>

namespace dp {

enum KeyMod : unsigned {
  kKeyModCtrl = 1,
  kKeyModAlt = 2,
  kKeyModShift = 4,
  kKeyModSuper = 8,  // the Windows key; Super on X11
};

struct KeyCombo {
  unsigned mods = 0;  // KeyMod bits
  unsigned vk = 0;    // the key's Windows virtual key
  bool operator==(const KeyCombo&) const = default;
};

// What the text names, or nothing when it is no combination: an unknown or
// missing key, two keys, a modifier twice, an empty part. A combination that
// names no Ctrl, Alt or Super is refused too (see needsModifier).
std::optional<KeyCombo> parseKeyCombo(std::string_view text);

// How the Windows key is written: "Win" on Windows, "Super" elsewhere.
enum class SuperName { win, super };
#ifdef _WIN32
constexpr SuperName kPlatformSuperName = SuperName::win;
#else
constexpr SuperName kPlatformSuperName = SuperName::super;
#endif

// The one written form; empty for a combination parse would refuse.
std::string keyComboText(const KeyCombo& c, SuperName super = kPlatformSuperName);

// A combination with Shift alone, or none, would take a key the user types
// with in every program.
constexpr bool needsModifier(unsigned mods) { return (mods & (kKeyModCtrl | kKeyModAlt | kKeyModSuper)) == 0; }

// The X11 keysym of the combination's key (0 for none): the lower-case
// letter, the digit, XK_space, XK_F1…, XK_Home….
unsigned long keyComboKeysym(const KeyCombo& c);

// The defaults, as the first versions had them fixed.
inline constexpr std::string_view kDefaultStartPauseKeys = "Ctrl+Alt+Space";
inline constexpr std::string_view kDefaultDimKeys = "Ctrl+Alt+D";

}  // namespace dp
