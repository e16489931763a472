#pragma once
// Whether a global shortcut's combination types a character with the user's
// keyboard layout. Where it does (Ctrl+Alt is AltGr on Windows: AltGr+D types
// đ on a Croatian keyboard), taking the combination would swallow that
// character in every program, so a default combination is left to the layout.
// The facts come from the platform (ToUnicodeEx on Windows, the XKB keymap on
// X11); the decision is here, the same for both.
#include <string>

namespace dp {

// What the combination's key gives while the combination's modifiers are held.
struct ComboKeyFacts {
  char32_t ch = 0;    // the character it types; 0 for none
  bool dead = false;  // a dead key: it starts an accented letter
  // The modifiers themselves chose what the key gives (X11: the key's type
  // takes them to pick a shift level). ToUnicodeEx answers for the held state
  // only, so on Windows this is always true.
  bool modsChooseLevel = true;
};

// A printable character: no control character (C0, DEL, C1), no surrogate,
// nothing past U+10FFFF.
constexpr bool printableChar(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

constexpr bool typesCharacter(const ComboKeyFacts& f) {
  return f.modsChooseLevel && (f.dead || printableChar(f.ch));
}

// ToUnicodeEx's answer as facts: `n` characters (negative: a dead key, whose
// spacing form is `first`), `first` joined from a surrogate pair.
constexpr ComboKeyFacts factsFromToUnicode(int n, char32_t first) {
  ComboKeyFacts f;
  f.dead = n < 0;
  f.ch = n != 0 ? first : 0;
  return f;
}

// X11: XKB keysyms that start a composed letter (dead_grave … dead_greek).
constexpr bool deadKeysym(unsigned long ks) { return ks >= 0xFE50 && ks <= 0xFE93; }

// What the page shows for the character a combination types: the character
// itself in UTF-8, or empty for a dead key or none.
std::string comboCharText(const ComboKeyFacts& f);

}  // namespace dp
