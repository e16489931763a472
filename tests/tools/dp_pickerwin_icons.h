#pragma once
// Icons with known pixels for the picker tests, shared by the helper process
// and the tests that read them back.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace dpt {

enum class IconKind { Alpha, ZeroAlpha, Mono };

// B,G,R,A rows from the top. With alpha, every third pixel is fully
// transparent so the test can see transparency survive.
inline std::vector<std::uint8_t> iconPattern(int w, int h, bool alpha) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    px[i * 4 + 0] = static_cast<std::uint8_t>(i * 7);
    px[i * 4 + 1] = static_cast<std::uint8_t>(i * 13 + 1);
    px[i * 4 + 2] = static_cast<std::uint8_t>(i * 29 + 2);
    px[i * 4 + 3] = alpha ? static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 64 + i % 191) : 0;
  }
  return px;
}

// The caller owns the icon (DestroyIcon); null on failure.
inline HICON makeIcon(int w, int h, IconKind kind) {
  ICONINFO ii{};
  ii.fIcon = TRUE;
  if (kind == IconKind::Mono) {
    // AND mask above XOR mask, one bit per pixel, rows padded to 16 bits.
    int stride = ((w + 15) / 16) * 2;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride) * h * 2, 0);
    for (int y = h; y < 2 * h; ++y)
      for (int x = 0; x < stride; ++x) bits[static_cast<std::size_t>(y) * stride + x] = (x + y) % 2 ? 0xAA : 0x55;
    ii.hbmMask = CreateBitmap(w, h * 2, 1, 1, bits.data());
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(ii.hbmMask);
    return icon;
  }
  BITMAPV5HEADER bh{};
  bh.bV5Size = sizeof(bh);
  bh.bV5Width = w;
  bh.bV5Height = -h;
  bh.bV5Planes = 1;
  bh.bV5BitCount = 32;
  bh.bV5Compression = BI_BITFIELDS;
  bh.bV5RedMask = 0x00FF0000;
  bh.bV5GreenMask = 0x0000FF00;
  bh.bV5BlueMask = 0x000000FF;
  bh.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bh), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto px = iconPattern(w, h, kind == IconKind::Alpha);
  std::copy(px.begin(), px.end(), static_cast<std::uint8_t*>(bits));
  std::vector<std::uint8_t> maskBits(static_cast<std::size_t>(((w + 15) / 16) * 2) * h, 0);
  ii.hbmMask = CreateBitmap(w, h, 1, 1, maskBits.data());
  ii.hbmColor = color;
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(ii.hbmMask);
  DeleteObject(color);
  return icon;
}

}  // namespace dpt
