/*
 * Tests the icon helpers that turn B,G,R,A pixels into a PNG data URL: the byte-order and alpha
 * rule, standard base64, a full round trip through PNG decoding, and the size limits. Local
 * helpers run the path in reverse. unbase64 undoes base64, decodeDataURL strips the prefix and
 * decodes with stb_image, and pattern builds inputs where a swapped or dropped channel shows up as
 * a mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "picker/icons.h"

using namespace dp;

namespace {

// Collects 6 bits per character and emits a byte once 8 are pending. For example, "Zg==" gives
// Z=25 and g=32, so acc=25<<6|32=1632 with 12 bits pending, and 1632>>4=102, which is 'f'.
std::string unbase64(const std::string& s) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    // Padding ends the data, and leftover bits under 8 are dropped.
    if (c == '=') break;
    auto k = kAlphabet.find(c);
    if (k == std::string::npos) ADD_FAILURE() << "not in the alphabet: " << int(c);
    acc = (acc << 6) | static_cast<std::uint32_t>(k);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Decodes a data URL back to R,G,B,A pixels; empty when it is not a PNG.
std::vector<std::uint8_t> decodeDataURL(const std::string& url, int& w, int& h) {
  // rfind at position 0 is a prefix test.
  if (url.rfind(kPngDataPrefix, 0) != 0) return {};
  std::string png = unbase64(url.substr(kPngDataPrefix.size()));
  int n = 0;
  // Asking for 4 channels makes stb return R,G,B,A whatever the PNG stores; n still receives the
  // file's own channel count.
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                            static_cast<int>(png.size()), &w, &h, &n, 4);
  if (px == nullptr) return {};
  std::vector<std::uint8_t> out(px, px + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(px);
  return out;
}

// A test pattern in B,G,R,A: each pixel distinct in every channel.
std::vector<std::uint8_t> pattern(int w, int h, bool withAlpha) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    px[i * 4 + 0] = static_cast<std::uint8_t>(i * 7);
    px[i * 4 + 1] = static_cast<std::uint8_t>(i * 13 + 1);
    px[i * 4 + 2] = static_cast<std::uint8_t>(i * 29 + 2);
    // Indexes divisible by 3, pixel 0 included, get alpha 0, so every alpha pattern mixes
    // transparent and non-transparent pixels.
    px[i * 4 + 3] = withAlpha ? static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i * 5) : 0;
  }
  return px;
}

}  // namespace

TEST(IconPixels, AlphaRule) {
  // One non-zero alpha anywhere keeps every alpha, zeros included.
  std::uint8_t oneAlpha[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 200};
  EXPECT_TRUE(bgraHasAlpha(oneAlpha, 3));
  // The arguments are pixels, width and height, so 3x1 here and 1x2 below. Blue and red swap
  // places.
  EXPECT_EQ(bgraToRgba(oneAlpha, 3, 1), (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 200}));
  // All-zero alpha: drawn without an alpha channel, so opaque.
  std::uint8_t noAlpha[] = {1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_FALSE(bgraHasAlpha(noAlpha, 2));
  EXPECT_EQ(bgraToRgba(noAlpha, 1, 2), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(IconPixels, Base64StandardForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.out;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // All 256 byte values survive the round trip.
  EXPECT_EQ(unbase64(base64(all)), all);
  EXPECT_EQ(base64(all).find('\n'), std::string::npos);
}

TEST(IconPixels, DataUrlDecodesToTheSamePixels) {
  struct Case {
    int w, h;
    bool alpha;
  } cases[] = {{1, 1, false}, {2, 1, true},     {16, 16, true}, {32, 32, false},
               {7, 3, true},  {256, 256, true}, {256, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.alpha ? " alpha" : " opaque"));
    auto bgra = pattern(c.w, c.h, c.alpha);
    std::string url = bgraToDataURL(bgra.data(), c.w, c.h);
    ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    int w = 0, h = 0;
    auto rgba = decodeDataURL(url, w, h);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    EXPECT_EQ(rgba, bgraToRgba(bgra.data(), c.w, c.h));
    // The first pixel is transparent in the alpha pattern and must stay so.
    EXPECT_EQ(rgba[3], c.alpha ? 0 : 255);
  }
}

TEST(IconPixels, SizeLimits) {
  // It holds 514 pixels, more than the largest rejected size (257 by 1 or 1 by 257) would cover.
  auto big = pattern(257, 2, true);
  struct Case {
    int w, h;
    bool ok;
  } cases[] = {{1, 1, true},    {256, 256, true}, {0, 5, false}, {5, 0, false},
               {257, 1, false}, {1, 257, false},  {-1, 4, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(iconSizeOk(c.w, c.h), c.ok) << c.w << "x" << c.h;
    if (!c.ok) {
      EXPECT_EQ(bgraToDataURL(big.data(), c.w, c.h), "") << c.w << "x" << c.h;
    }
  }
  // Null pixels give an empty result even at an accepted size.
  EXPECT_EQ(bgraToDataURL(nullptr, 1, 1), "");
  EXPECT_EQ(encodePng(nullptr, 1, 1), "");
}
