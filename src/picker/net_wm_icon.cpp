#include "picker/net_wm_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "picker/icons.h"

namespace dp {

namespace {

// Format-32 items travel as 32 bits; a 64-bit long may carry anything above.
std::uint32_t item(unsigned long v) { return static_cast<std::uint32_t>(v & 0xFFFFFFFFul); }

}  // namespace

std::vector<netWmIconImage> netWmIconImages(std::span<const unsigned long> data) {
  std::vector<netWmIconImage> out;
  std::size_t i = 0;
  while (data.size() - i >= 2) {
    const std::uint32_t w = item(data[i]), h = item(data[i + 1]);
    // Both sides are bounded before they are multiplied, so the count of
    // pixels cannot overflow; a side of 0 would make the walk stand still.
    if (w < 1 || h < 1 || w > static_cast<std::uint32_t>(kMaxIconSide) ||
        h > static_cast<std::uint32_t>(kMaxIconSide)) {
      // An image too large to draw is stepped over when the data holds it
      // whole; a nonsense header ends the walk.
      const std::uint64_t n = static_cast<std::uint64_t>(w) * h;
      if (w < 1 || h < 1 || n > data.size() - i - 2) break;
      i += 2 + static_cast<std::size_t>(n);
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (n > data.size() - i - 2) break;
    out.push_back(netWmIconImage{i + 2, static_cast<int>(w), static_cast<int>(h)});
    i += 2 + n;
  }
  return out;
}

bool pickNetWmIcon(std::span<const unsigned long> data, int side, netWmIconImage& out) {
  bool found = false;
  int bestDist = 0, bestSide = 0;
  for (const netWmIconImage& img : netWmIconImages(data)) {
    const int s = std::max(img.width, img.height);
    const int dist = std::abs(s - side);
    if (!found || dist < bestDist || (dist == bestDist && s > bestSide)) {
      found = true;
      bestDist = dist;
      bestSide = s;
      out = img;
    }
  }
  return found;
}

std::vector<std::uint8_t> netWmIconToBgra(std::span<const unsigned long> data, const netWmIconImage& img, int side) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 4, 0);
  const int w = img.width, h = img.height;
  if (side < 1 || w < 1 || h < 1 || img.offset > data.size() ||
      static_cast<std::size_t>(w) * h > data.size() - img.offset) {
    return out;
  }
  const unsigned long* px = data.data() + img.offset;

  // An image whose alpha is 0 throughout was drawn without an alpha channel
  // (the same rule as for Windows icons): it is opaque.
  bool anyAlpha = false;
  for (std::size_t k = 0, n = static_cast<std::size_t>(w) * h; k < n && !anyAlpha; ++k) anyAlpha = (item(px[k]) >> 24) != 0;

  // Fit the longer side, keep proportions, centre.
  const double scale = static_cast<double>(side) / std::max(w, h);
  const int dw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, side);
  const int dh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, side);
  const int ox = (side - dw) / 2, oy = (side - dh) / 2;
  const double fx = static_cast<double>(w) / dw, fy = static_cast<double>(h) / dh;

  for (int dy = 0; dy < dh; ++dy) {
    const double sy0 = dy * fy, sy1 = (dy + 1) * fy;
    const int iy0 = static_cast<int>(sy0), iy1 = std::min(h, static_cast<int>(std::ceil(sy1)));
    for (int dx = 0; dx < dw; ++dx) {
      const double sx0 = dx * fx, sx1 = (dx + 1) * fx;
      const int ix0 = static_cast<int>(sx0), ix1 = std::min(w, static_cast<int>(std::ceil(sx1)));
      double area = 0, a = 0, r = 0, g = 0, b = 0;
      for (int iy = iy0; iy < iy1; ++iy) {
        const double wy = std::min(sy1, iy + 1.0) - std::max(sy0, static_cast<double>(iy));
        if (wy <= 0) continue;
        for (int ix = ix0; ix < ix1; ++ix) {
          const double wx = std::min(sx1, ix + 1.0) - std::max(sx0, static_cast<double>(ix));
          if (wx <= 0) continue;
          const std::uint32_t v = item(px[static_cast<std::size_t>(iy) * w + ix]);
          const double weight = wx * wy;
          const double alpha = anyAlpha ? static_cast<double>(v >> 24) : 255.0;
          area += weight;
          a += alpha * weight;
          r += static_cast<double>((v >> 16) & 0xFF) * alpha * weight;
          g += static_cast<double>((v >> 8) & 0xFF) * alpha * weight;
          b += static_cast<double>(v & 0xFF) * alpha * weight;
        }
      }
      std::uint8_t* d = out.data() + (static_cast<std::size_t>(oy + dy) * side + (ox + dx)) * 4;
      if (area <= 0 || a <= 0) continue;  // fully transparent
      auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); };
      d[0] = byte(b / a);
      d[1] = byte(g / a);
      d[2] = byte(r / a);
      d[3] = byte(a / area);
    }
  }
  return out;
}

std::string netWmIconDataURL(std::span<const unsigned long> data) {
  netWmIconImage img;
  if (!pickNetWmIcon(data, kPickerIconSide, img)) return {};
  const std::vector<std::uint8_t> bgra = netWmIconToBgra(data, img, kPickerIconSide);
  return bgraToDataURL(bgra.data(), kPickerIconSide, kPickerIconSide);
}

}  // namespace dp
