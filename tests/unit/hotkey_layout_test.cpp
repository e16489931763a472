// Which keyboard facts mean that a shortcut's combination types a character.
#include <gtest/gtest.h>

#include "app/hotkey_layout.h"

namespace dp {
namespace {

TEST(HotkeyLayout, WhatTypesACharacter) {
  struct Case {
    const char* name;
    ComboKeyFacts facts;
    bool types;
    std::string text;
  } cases[] = {
      // Windows: ToUnicodeEx with Ctrl and Alt held.
      {"US: Ctrl+Alt+D gives nothing", factsFromToUnicode(0, 0), false, ""},
      {"Croatian: AltGr+D gives d with stroke", factsFromToUnicode(1, 0x0111), true, "\xC4\x91"},
      {"Czech: AltGr+D gives capital D with stroke", factsFromToUnicode(1, 0x0110), true, "\xC4\x90"},
      {"a control character is no typing", factsFromToUnicode(1, 0x04), false, ""},
      {"DEL", factsFromToUnicode(1, 0x7F), false, ""},
      {"a C1 control", factsFromToUnicode(1, 0x85), false, ""},
      {"a lone surrogate", factsFromToUnicode(1, 0xD83D), false, ""},
      {"a no-break space on Ctrl+Alt+Space", factsFromToUnicode(1, 0x00A0), true, "\xC2\xA0"},
      {"an emoji from a surrogate pair", factsFromToUnicode(2, 0x1F600), true, "\xF0\x9F\x98\x80"},
      {"a dead key (an accent to come)", factsFromToUnicode(-1, 0x00B4), true, "\xC2\xB4"},
      // X11: the keysym at the level the modifiers pick, and whether they picked it.
      {"X11 US: Ctrl+Alt leave the key at its first level", ComboKeyFacts{U'd', false, false}, false, "d"},
      {"X11: Alt as the level-3 shift", ComboKeyFacts{0x201D, false, true}, true, "\xE2\x80\x9D"},
      {"X11: a level-3 dead key", ComboKeyFacts{0, deadKeysym(0xFE51), true}, true, ""},
      {"X11: level 3 holds no symbol", ComboKeyFacts{0, false, true}, false, ""},
      {"X11: a keysym past the dead keys", ComboKeyFacts{0, deadKeysym(0xFF08), true}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typesCharacter(c.facts), c.types);
    EXPECT_EQ(comboCharText(c.facts), c.text);
  }
}

}  // namespace
}  // namespace dp
