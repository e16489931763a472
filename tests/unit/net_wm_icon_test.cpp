// The X11 icon property: parsing what a client may have written there (any
// numbers at all), choosing the image nearest the picker's size, and scaling
// it to 32 x 32.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picker/icons.h"
#include "picker/net_wm_icon.h"

using namespace dp;

namespace {

using icon_t = std::vector<unsigned long>;

void addImage(icon_t& icon, unsigned long w, unsigned long h, unsigned long argb) {
  icon.push_back(w);
  icon.push_back(h);
  icon.insert(icon.end(), w * h, argb);
}

icon_t image(unsigned long w, unsigned long h, unsigned long argb) {
  icon_t v;
  addImage(v, w, h, argb);
  return v;
}

std::vector<int> pixel(const std::vector<std::uint8_t>& bgra, int side, int x, int y) {
  const std::uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * side + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(NetWmIcon, ParsesOnlyImagesThatLieWhollyInside) {
  icon_t good = image(16, 16, 1);
  addImage(good, 2, 3, 2);
  struct row {
    const char* what;
    icon_t data;
    std::vector<std::pair<int, int>> sizes;
  } rows[] = {
      {"empty", {}, {}},
      {"a lone number", {5}, {}},
      {"two images", good, {{16, 16}, {2, 3}}},
      {"header past the data", {1000, 1000, 1, 2, 3}, {}},
      {"one pixel short", [] { icon_t v = image(4, 4, 1); v.pop_back(); return v; }(), {}},
      {"a zero side ends the walk", [&] { icon_t v = {0, 5}; v.insert(v.end(), good.begin(), good.end()); return v; }(), {}},
      {"too large is stepped over", [&] { icon_t v = image(300, 2, 9); v.insert(v.end(), good.begin(), good.end()); return v; }(), {{16, 16}, {2, 3}}},
      {"a side the product of which overflows", {0x100000000ul - 1, 0x100000000ul - 1, 1, 2}, {}},
      {"exactly the largest side", image(256, 1, 7), {{256, 1}}},
      {"a good image, then garbage", [&] { icon_t v = good; v.push_back(77); return v; }(), {{16, 16}, {2, 3}}},
  };
  for (const auto& r : rows) {
    std::vector<std::pair<int, int>> got;
    for (const auto& img : netWmIconImages(r.data)) {
      got.emplace_back(img.width, img.height);
      EXPECT_LE(img.offset + static_cast<std::size_t>(img.width) * img.height, r.data.size()) << r.what;
    }
    EXPECT_EQ(got, r.sizes) << r.what;
  }
}

TEST(NetWmIcon, UpperBitsOfALongAreNotPartOfTheItem) {
  if (sizeof(unsigned long) < 8) GTEST_SKIP() << "32-bit long";
  const unsigned long high = ~0xFFFFFFFFul;  // every bit above the 32 of an item
  icon_t v = {high | 2, high | 2, high | 0xFF112233ul, 0xFF112233ul, 0xFF112233ul, 0xFF112233ul};
  const auto imgs = netWmIconImages(v);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_EQ(imgs[0].width, 2);
  const auto bgra = netWmIconToBgra(v, imgs[0], 2);
  EXPECT_EQ(pixel(bgra, 2, 0, 0), (std::vector<int>{0x33, 0x22, 0x11, 0xFF}));
}

TEST(NetWmIcon, PicksTheImageNearest32PreferringTheLargerOnATie) {
  struct row {
    std::vector<int> sides;
    int picked;
  } rows[] = {
      {{16, 32, 48}, 32}, {{16, 48}, 48}, {{48, 16}, 48}, {{16, 24, 128}, 24}, {{256, 64}, 64}, {{1}, 1}, {{}, 0},
  };
  for (const auto& r : rows) {
    icon_t v;
    for (int s : r.sides) addImage(v, s, s, 0xFF000000ul | static_cast<unsigned long>(s));
    netWmIconImage img;
    EXPECT_EQ(pickNetWmIcon(v, 32, img), r.picked != 0);
    if (r.picked) {
      EXPECT_EQ(img.width, r.picked);
      EXPECT_EQ(v[img.offset], 0xFF000000ul | static_cast<unsigned long>(r.picked));
    }
  }
}

TEST(NetWmIcon, ScalesByAreaWithoutBleedingTransparentColour) {
  // 64 x 64 in 2 x 2 blocks: opaque red beside fully transparent green. Each
  // 32 x 32 pixel covers one block: red stays pure red, the transparent
  // block stays transparent (no green shows through anywhere).
  icon_t v = {64, 64};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) v.push_back((x / 2) % 2 == 0 ? 0xFFFF0000ul : 0x0000FF00ul);
  netWmIconImage img{2, 64, 64};
  auto bgra = netWmIconToBgra(v, img, 32);
  EXPECT_EQ(pixel(bgra, 32, 0, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(bgra, 32, 1, 5)[3], 0);

  // Odd blocks of 4 x 4 half red, half blue, into 1 x 1: half alpha would
  // be wrong; the mix of two opaque colours is opaque purple.
  icon_t mix = {2, 1, 0xFFFF0000ul, 0xFF0000FFul};
  bgra = netWmIconToBgra(mix, netWmIconImage{2, 2, 1}, 1);
  EXPECT_EQ(pixel(bgra, 1, 0, 0), (std::vector<int>{128, 0, 128, 255}));

  // Half-transparent red over transparent black: the colour is red's, the
  // alpha the average.
  icon_t half = {2, 1, 0x80FF0000ul, 0x00000000ul};
  bgra = netWmIconToBgra(half, netWmIconImage{2, 2, 1}, 1);
  EXPECT_EQ(pixel(bgra, 1, 0, 0), (std::vector<int>{0, 0, 255, 64}));
}

TEST(NetWmIcon, ANonSquareImageKeepsItsShapeCentred) {
  // 32 x 16 of opaque white: rows 8..23 white, the rest transparent.
  const icon_t v = image(32, 16, 0xFFFFFFFFul);
  const auto bgra = netWmIconToBgra(v, netWmIconImage{2, 32, 16}, 32);
  EXPECT_EQ(pixel(bgra, 32, 5, 7)[3], 0);
  EXPECT_EQ(pixel(bgra, 32, 5, 8), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(bgra, 32, 31, 23), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(bgra, 32, 5, 24)[3], 0);
}

TEST(NetWmIcon, AnImageWithoutAnyAlphaIsOpaque) {
  // The rule icons from Windows follow too: alpha 0 throughout means drawn
  // without an alpha channel.
  const icon_t v = image(8, 8, 0x00102030ul);
  const auto bgra = netWmIconToBgra(v, netWmIconImage{2, 8, 8}, 32);
  EXPECT_EQ(pixel(bgra, 32, 0, 0), (std::vector<int>{0x30, 0x20, 0x10, 255}));
  EXPECT_EQ(pixel(bgra, 32, 31, 31), (std::vector<int>{0x30, 0x20, 0x10, 255}));
}

TEST(NetWmIcon, DataURLOrNothing) {
  icon_t v = image(300, 300, 0xFFFFFFFFul);
  EXPECT_EQ(netWmIconDataURL(v), "");
  addImage(v, 48, 48, 0xFF00FF00ul);
  const std::string url = netWmIconDataURL(v);
  EXPECT_EQ(url.rfind(kPngDataPrefix, 0), 0u);
  EXPECT_EQ(netWmIconDataURL(icon_t{}), "");
  EXPECT_EQ(netWmIconDataURL(icon_t{3, 3, 1}), "");
}

}  // namespace
