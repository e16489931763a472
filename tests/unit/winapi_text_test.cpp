/*
 * Checks the text conversions between UTF-16 and UTF-8 in both directions, and the fallback
 * rectangle built from the virtual desktop's metrics.
 */
#include <gtest/gtest.h>

#include "win32/winapi.h"

using namespace dp;

// utf8FromUtf16 is given a pointer and a length but stops at the first NUL, and puts one fixed
// three-byte replacement sequence in place of each unpaired surrogate.
TEST(Utf16, RoundTripsAndReplacesBrokenText) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"Editor", "Editor"},
      {u"caf\u00e9 \u2014 \U0001F600", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xef\xbf\xbd" "b"},  // lone high surrogate
      {std::u16string{char16_t(0xDC00)}, "\xef\xbf\xbd"},                  // lone low surrogate
      {std::u16string{u'x', 0, u'y'}, "x"},                                // stops at the first NUL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8FromUtf16(c.in.data(), c.in.size()), c.out);
  }
  // The way back reports ok, keeps the text, and ptr() must end with a 0 unit just past the last
  // character.
  auto w = utf16ptr("caf\xc3\xa9 \xf0\x9f\x98\x80");
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.text, u"caf\u00e9 \U0001F600");
  EXPECT_EQ(w.ptr()[w.text.size()], 0);
}

// Text with an embedded NUL cannot travel as a C string, so ptr() is null; empty text still gives
// a real pointer.
TEST(Utf16, TextWithNulGivesNull) {
  EXPECT_EQ(utf16ptr(std::string("a\0b", 3)).ptr(), nullptr);
  EXPECT_NE(utf16ptr("").ptr(), nullptr);
}

// Arguments are left, top, width and height, so -1920, 0, 3840, 1080 gives {-1920, 0, 1920, 1080};
// a zero width or height falls back to {0, 0, 1920, 1080}.
TEST(VirtualDesktop, FromMetrics) {
  EXPECT_EQ(virtualDesktopFrom(-1920, 0, 3840, 1080), (rect{-1920, 0, 1920, 1080}));
  EXPECT_EQ(virtualDesktopFrom(0, 0, 0, 1080), (rect{0, 0, 1920, 1080}));
  EXPECT_EQ(virtualDesktopFrom(5, 5, 1920, 0), (rect{0, 0, 1920, 1080}));
}
