/*
 * Parses and prints shortcut text through one table of named keys, each paired with its Windows
 * virtual key and X11 keysym. Letters and digits skip the table because their virtual key is their
 * upper-case ASCII code. Parsing splits on '+', classifies each trimmed part as a modifier or the
 * key, and refuses repeats. Printing and the keysym lookup start from the virtual key, so all
 * three functions agree on what a key is. Case is ignored only for ASCII letters.
 */
#include "base/key_combo.h"

#include <array>

namespace dp {

namespace {

struct NamedKey {
  const char* name;  // as written
  unsigned vk;
  unsigned long keysym;
};

// Named keys other than letters and digits. Windows virtual keys and X11
// keysyms by their documented values, so this file needs neither platform.
constexpr std::array<NamedKey, 23> kNamedKeys = {{
    {"Space", 0x20, 0x0020},    {"PageUp", 0x21, 0xFF55}, {"PageDown", 0x22, 0xFF56}, {"End", 0x23, 0xFF57},
    {"Home", 0x24, 0xFF50},     {"Left", 0x25, 0xFF51},   {"Up", 0x26, 0xFF52},       {"Right", 0x27, 0xFF53},
    {"Down", 0x28, 0xFF54},     {"Insert", 0x2D, 0xFF63}, {"Delete", 0x2E, 0xFFFF},   {"F1", 0x70, 0xFFBE},
    {"F2", 0x71, 0xFFBF},       {"F3", 0x72, 0xFFC0},     {"F4", 0x73, 0xFFC1},       {"F5", 0x74, 0xFFC2},
    {"F6", 0x75, 0xFFC3},       {"F7", 0x76, 0xFFC4},     {"F8", 0x77, 0xFFC5},       {"F9", 0x78, 0xFFC6},
    {"F10", 0x79, 0xFFC7},      {"F11", 0x7A, 0xFFC8},    {"F12", 0x7B, 0xFFC9},
}};

// Other spellings a hand-edited file or another program's habit may use.
struct Alias {
  const char* name;
  const char* is;
};
constexpr Alias kAliases[] = {{"PgUp", "PageUp"}, {"PgDn", "PageDown"}, {"Del", "Delete"}, {"Ins", "Insert"}};

// ASCII only, so the result never depends on the locale.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

unsigned modOf(std::string_view w) {
  if (sameWord(w, "Ctrl") || sameWord(w, "Control")) return kKeyModCtrl;
  if (sameWord(w, "Alt")) return kKeyModAlt;
  if (sameWord(w, "Shift")) return kKeyModShift;
  if (sameWord(w, "Win") || sameWord(w, "Super") || sameWord(w, "Windows")) return kKeyModSuper;
  return 0;
}

const NamedKey* namedByVk(unsigned vk) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.vk == vk) return &k;
  }
  return nullptr;
}

// The key's virtual key, 0 when the word names none.
unsigned vkOf(std::string_view w) {
  // A single character stands for itself: 'a' and 'A' both give 'A'; '7' gives '7'.
  if (w.size() == 1) {
    const char c = w[0];
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<unsigned>(c);
    return 0;
  }
  for (const Alias& a : kAliases) {
    // An alias swaps the word before the table lookup, so "pgdn" is looked up as "PageDown".
    if (sameWord(w, a.name)) w = a.is;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (sameWord(w, k.name)) return k.vk;
  }
  return 0;
}

// Letters and digits are known by their range, other keys only through the table.
bool knownVk(unsigned vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || namedByVk(vk); }

}  // namespace

std::optional<KeyCombo> parseKeyCombo(std::string_view text) {
  KeyCombo c;
  for (;;) {
    const std::size_t plus = text.find('+');
    // With no '+', substr takes the rest. An empty part (as in "Ctrl++A") trims to nothing,
    // matches no modifier or key, and ends the parse.
    const std::string_view part = trim(text.substr(0, plus));
    if (const unsigned m = modOf(part)) {
      // A modifier given twice, even under another spelling ("Ctrl+Control+A"), is refused.
      if (c.mods & m) return std::nullopt;
      c.mods |= m;
    } else if (const unsigned vk = vkOf(part)) {
      // A second key is refused.
      if (c.vk) return std::nullopt;
      c.vk = vk;
    } else {
      return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  // For example, "Shift+A" names a key but no Ctrl, Alt or Super, so it is refused.
  if (!c.vk || needsModifier(c.mods)) return std::nullopt;
  return c;
}

std::string keyComboText(const KeyCombo& c, SuperName super) {
  // Bits beyond the four modifiers make the combination unwritable, giving the empty answer.
  if (!knownVk(c.vk) || needsModifier(c.mods) || (c.mods & ~0xFu)) return {};
  std::string out;
  if (c.mods & kKeyModCtrl) out += "Ctrl+";
  if (c.mods & kKeyModAlt) out += "Alt+";
  if (c.mods & kKeyModShift) out += "Shift+";
  if (c.mods & kKeyModSuper) out += super == SuperName::win ? "Win+" : "Super+";
  if (const NamedKey* k = namedByVk(c.vk)) {
    out += k->name;
  } else {
    // Here the virtual key is the letter or digit itself.
    out += static_cast<char>(c.vk);
  }
  return out;
}

unsigned long keyComboKeysym(const KeyCombo& c) {
  // 'Q' gives 'q'.
  if (c.vk >= 'A' && c.vk <= 'Z') return c.vk - 'A' + 'a';
  if (c.vk >= '0' && c.vk <= '9') return c.vk;
  const NamedKey* k = namedByVk(c.vk);
  return k ? k->keysym : 0;
}

}  // namespace dp
