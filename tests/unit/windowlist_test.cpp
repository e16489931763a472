/*
 * Tests the window picker's pure steps: ASCII-only lower-casing, the shell class filter, the
 * listing decision, sorting by folded title and the id text. The listing decision is run through a
 * fake windowFacts that records each question it is asked. This lets a test check both the answer
 * and where the questioning stopped.
 */
#include "picker/windowlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dp;

// Only A to Z change. The bytes just outside the letter ranges stay as they are, multibyte UTF-8
// passes through, and an embedded NUL keeps the length at three.
TEST(PickerText, LowerFoldsAsciiCapitalsOnly) {
  EXPECT_EQ(lower("AZaz@[`{09"), "azaz@[`{09");
  EXPECT_EQ(lower("\xC3\x84rger \xC3\x84"), "\xC3\x84rger \xC3\x84");  // Ä stays
  EXPECT_EQ(lower(std::string("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(lower(""), "");
}

// A name matches only as a whole, in any ASCII case: a trailing space or an extra character fails.
TEST(PickerText, ShellClassesInAnyAsciiCase) {
  for (const char* n : {"Progman", "WorkerW", "Shell_TrayWnd", "SHELL_SECONDARYTRAYWND", "NotifyIconOverflowWindow",
                        "Windows.UI.Core.CoreWindow", "progman"}) {
    EXPECT_TRUE(skipShellClass(n)) << n;
  }
  for (const char* n : {"", "Notepad", "Progman2", "WorkerW ", "Shell_TrayWndX", "ApplicationFrameWindow"}) {
    EXPECT_FALSE(skipShellClass(n)) << n;
  }
}

namespace {
// The defaults describe a visible, titled, unowned window with no style bits set, which gets
// listed.
struct Given {
  bool vis = true, mine = false, cloak = false, owner = false;
  std::uint32_t ex = 0;
  std::string name = "Editor";
};
struct FakeFacts : windowFacts {
  explicit FakeFacts(Given given) : g(std::move(given)) {}
  Given g;
  // The letters are v visible, o ours, t title, x exStyle, w hasOwner and c cloaked. Each method
  // appends its letter with the comma operator, then answers.
  std::string asked;  // one letter per question, in order
  bool visible() override { return asked += 'v', g.vis; }
  bool ours() override { return asked += 'o', g.mine; }
  std::string title() override { return asked += 't', g.name; }
  std::uint32_t exStyle() override { return asked += 'x', g.ex; }
  bool hasOwner() override { return asked += 'w', g.owner; }
  bool cloaked() override { return asked += 'c', g.cloak; }
};
}  // namespace

// The questions come in the order v o t x w c, and the first refusal ends them. Ownership or the
// tool style refuses unless the app-window bit is set; cloaking is asked last and refuses even app
// windows. Unrelated style bits change nothing.
TEST(PickerFilter, DecidesFromFactsInOrder) {
  constexpr std::uint32_t tool = kWsExToolWindow, app = kWsExAppWindow;
  struct Case {
    const char* name;
    Given g;
    bool listed;
    const char* asked;
  } cases[] = {
      {"plain window", {}, true, "votxwc"},
      {"hidden", {.vis = false}, false, "v"},
      {"ours or shell", {.mine = true}, false, "vo"},
      {"untitled", {.name = ""}, false, "vot"},
      {"owned dialog", {.owner = true}, false, "votxw"},
      {"owned app window", {.owner = true, .ex = app}, true, "votxwc"},
      {"tool window", {.ex = tool}, false, "votxw"},
      {"tool app window", {.ex = tool | app}, true, "votxwc"},
      {"owned tool window", {.owner = true, .ex = tool}, false, "votxw"},
      {"cloaked", {.cloak = true}, false, "votxwc"},
      {"cloaked app window", {.cloak = true, .ex = app}, false, "votxwc"},
      {"other styles", {.ex = 0x8 | 0x100}, true, "votxwc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFacts f(c.g);
    std::string title = "untouched";
    EXPECT_EQ(pickable(f, title), c.listed);
    EXPECT_EQ(f.asked, c.asked);
    // The title is written out only for a listed window, so a refusal leaves the sentinel.
    EXPECT_EQ(title, c.listed ? c.g.name : "untouched");
  }
}

namespace {
std::vector<std::string> titles(const std::vector<WindowInfo>& l) {
  std::vector<std::string> t;
  for (const auto& w : l) t.push_back(w.title);
  return t;
}
}  // namespace

// Lower-cased titles compare as unsigned bytes. '_' (0x5F) lies below the folded letters, a first
// byte of 0xC3 lies above all ASCII, and a prefix like "Alp" comes before "Alpha".
TEST(PickerSort, ByFoldedTitleBytesUnsigned) {
  std::vector<WindowInfo> l = {{"1", "beta", ""}, {"2", "\xC3\xA4rger", ""},  // ä: first byte above all ASCII
                               {"3", "Zeta", ""}, {"4", "Alpha", ""},
                               {"5", "Alp", ""},  {"6", "_under", ""}};  // '_' sorts below the folded letters
  sortWindows(l);
  EXPECT_EQ(titles(l), (std::vector<std::string>{"_under", "Alp", "Alpha", "beta", "Zeta", "\xC3\xA4rger"}));
  EXPECT_EQ(l[1].id, "5");  // entries move whole

  // The order of titles that differ only in case is not fixed; both must just follow "A".
  std::vector<WindowInfo> caseOnly = {{"1", "notes", ""}, {"2", "Notes", ""}, {"3", "A", ""}};
  sortWindows(caseOnly);
  EXPECT_EQ(caseOnly[0].title, "A");
  EXPECT_EQ(lower(caseOnly[1].title), "notes");
  EXPECT_EQ(lower(caseOnly[2].title), "notes");

  std::vector<WindowInfo> none;
  sortWindows(none);
  EXPECT_TRUE(none.empty());
}

// The handle value is printed as unsigned decimal: 0x2A0 gives "672", and UINTPTR_MAX gets no
// sign.
TEST(PickerId, UnsignedDecimal) {
  EXPECT_EQ(windowId(0x2A0), "672");
  EXPECT_EQ(windowId(0), "0");
  EXPECT_EQ(windowId(UINTPTR_MAX), std::to_string(UINTPTR_MAX));
}
