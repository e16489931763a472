// A shortcut's combination as text: read, written back, and what is refused.
#include <gtest/gtest.h>

#include "base/key_combo.h"

namespace dp {
namespace {

TEST(KeyCombo, TextReadsToTheCombinationAndBackInOneForm) {
  struct Case {
    const char* text;
    unsigned mods;
    unsigned vk;
    unsigned long keysym;
    const char* written;  // with Super; Win on Windows
  } cases[] = {
      {"Ctrl+Alt+Space", kKeyModCtrl | kKeyModAlt, 0x20, 0x20, "Ctrl+Alt+Space"},
      {"Ctrl+Alt+D", kKeyModCtrl | kKeyModAlt, 'D', 'd', "Ctrl+Alt+D"},
      // Letter case, spaces, the order of the modifiers and other spellings.
      {"ctrl+alt+d", kKeyModCtrl | kKeyModAlt, 'D', 'd', "Ctrl+Alt+D"},
      {" Alt + Ctrl + space ", kKeyModCtrl | kKeyModAlt, 0x20, 0x20, "Ctrl+Alt+Space"},
      {"SHIFT+control+p", kKeyModCtrl | kKeyModShift, 'P', 'p', "Ctrl+Shift+P"},
      {"d+Alt", kKeyModAlt, 'D', 'd', "Alt+D"},
      {"Win+Shift+7", kKeyModShift | kKeyModSuper, '7', '7', "Shift+Super+7"},
      {"super+F12", kKeyModSuper, 0x7B, 0xFFC9, "Super+F12"},
      {"Ctrl+Alt+f1", kKeyModCtrl | kKeyModAlt, 0x70, 0xFFBE, "Ctrl+Alt+F1"},
      {"Alt+pgdn", kKeyModAlt, 0x22, 0xFF56, "Alt+PageDown"},
      {"Ctrl+Del", kKeyModCtrl, 0x2E, 0xFFFF, "Ctrl+Delete"},
      {"Ctrl+Alt+Shift+Win+Left", 0xF, 0x25, 0xFF51, "Ctrl+Alt+Shift+Super+Left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseKeyCombo(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->mods, c.mods);
    EXPECT_EQ(got->vk, c.vk);
    EXPECT_EQ(keyComboKeysym(*got), c.keysym);
    const std::string written = keyComboText(*got, SuperName::super);
    EXPECT_EQ(written, c.written);
    // The written form reads back to the same combination.
    EXPECT_EQ(parseKeyCombo(written), got);
  }
  EXPECT_EQ(keyComboText(*parseKeyCombo("Super+Alt+K"), SuperName::win), "Alt+Win+K");
  EXPECT_EQ(parseKeyCombo(kDefaultStartPauseKeys), (KeyCombo{kKeyModCtrl | kKeyModAlt, 0x20}));
  EXPECT_EQ(parseKeyCombo(kDefaultDimKeys), (KeyCombo{kKeyModCtrl | kKeyModAlt, 'D'}));
}

TEST(KeyCombo, TextThatIsNoUsableCombinationIsRefused) {
  const char* bad[] = {
      "",                  // nothing
      "   ",               //
      "Ctrl+Alt",          // no key
      "Ctrl+Alt+",         // an empty part
      "+Ctrl+D",           //
      "Ctrl++D",           //
      "Ctrl+Alt+D+E",      // two keys
      "Ctrl+Ctrl+D",       // a modifier twice
      "Ctrl+Control+D",    // the same one spelt twice
      "D",                 // no modifier: the key would be ours in every program
      "Shift+D",           // Shift alone is typing
      "Ctrl+Alt+Ü",        // not a key of every layout
      "Ctrl+Alt+Dd",       //
      "Ctrl+Alt+F13",      //
      "Ctrl+Alt+Escape",   //
      "Ctrl+Alt+Space\n",  // a line feed is no space
      "Hyper+D",           //
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(parseKeyCombo(t).has_value());
  }
  // Nor is one written that could not be read back.
  EXPECT_EQ(keyComboText(KeyCombo{kKeyModShift, 'D'}), "");
  EXPECT_EQ(keyComboText(KeyCombo{kKeyModCtrl, 0x1B}), "");
  EXPECT_EQ(keyComboText(KeyCombo{kKeyModCtrl | 0x10, 'D'}), "");
}

}  // namespace
}  // namespace dp
