/*
 * Converts text between UTF-8 and UTF-16 and derives the virtual-desktop rectangle from its four
 * metrics, with no Win32 call. utf8FromUtf16 joins surrogate pairs into code points and encodes
 * each one through appendUtf8. utf16ptr decodes UTF-8 and splits code points above U+FFFF back
 * into pairs.
 */
#include "win32/winapi.h"

namespace dp {

// Writes one to four bytes depending on the range, so U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8FromUtf16(const char16_t* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  auto put = [&out](char32_t c) { appendUtf8(out, c); };
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = s[i];
    // The first NUL ends the text, so a caller may pass the size of a whole fixed buffer as n.
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
        ++i;
      } else {
        put(0xFFFD);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

Utf16 utf16ptr(const std::string& utf8) {
  Utf16 r;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b == 0) return Utf16{};  // an embedded NUL cannot cross to the API
    // A lead byte that is invalid, or whose sequence is cut short, yields U+FFFD and consumes only
    // that one byte.
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      c = ((b & 0x1F) << 6) | (p[i + 1] & 0x3F);
      len = 2;
      // Overlong forms such as C0 80 still consume their bytes but become U+FFFD.
      if (c < 0x80) c = 0xFFFD;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      c = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      len = 3;
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
               (p[i + 3] & 0xC0) == 0x80) {
      c = ((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      len = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      r.text += static_cast<char16_t>(0xD800 + (c >> 10));
      r.text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      r.text += static_cast<char16_t>(c);
    }
  }
  r.ok = true;
  return r;
}

rect virtualDesktopFrom(int x, int y, int w, int h) {
  if (w == 0 || h == 0) return rect{0, 0, 1920, 1080};
  // Signed 32-bit arithmetic, as the system reports it.
  return rect{x, y, static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(w)),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(h))};
}

}  // namespace dp
