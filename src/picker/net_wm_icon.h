#pragma once
// A window's icon as X11 publishes it (_NET_WM_ICON): one or more images,
// each its width, its height, then width x height pixels as 0xAARRGGBB
// numbers (not premultiplied), rows from the top. The client writes it, so
// nothing in it is trusted: a size that runs past the data, a zero or huge
// side, or garbage in the upper bits of a 64-bit long is no icon, never a
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dp {

// The picker draws icons at this size.
constexpr int kPickerIconSide = 32;

struct netWmIconImage {
  std::size_t offset = 0;  // index of the first pixel
  int width = 0, height = 0;
};

// The images of the property that lie wholly inside it, each side 1 to
// kMaxIconSide, in the order given. Parsing stops at the first header whose
// image does not fit: what follows it cannot be found.
std::vector<netWmIconImage> netWmIconImages(std::span<const unsigned long> data);

// The image whose larger side is nearest `side`; between two equally near,
// the larger one (scaling down looks better than scaling up). False when
// there is none.
bool pickNetWmIcon(std::span<const unsigned long> data, int side, netWmIconImage& out);

// The image scaled to side x side by area averaging (alpha-weighted, so the
// colour of transparent pixels does not bleed into the edges), as top-down
// B,G,R,A bytes, the layout the icon encoder takes. A non-square image keeps
// its proportions, centred on transparent ground.
std::vector<std::uint8_t> netWmIconToBgra(std::span<const unsigned long> data, const netWmIconImage& img, int side);

// The whole way from the property to the picker's data URL; empty when the
// property holds no usable image.
std::string netWmIconDataURL(std::span<const unsigned long> data);

}  // namespace dp
