/*
 * Turns the character a shortcut types into the text the page shows.
 */
#include "app/hotkey_layout.h"

#include "win32/winapi.h"

namespace dp {

std::string comboCharText(const ComboKeyFacts& f) {
  if (!printableChar(f.ch)) return {};
  std::string out;
  appendUtf8(out, f.ch);
  return out;
}

}  // namespace dp
