#pragma once
// A screen rectangle in physical pixels, laid out exactly like the Win32 RECT
// so GetWindowRect can fill it directly. Right and bottom are exclusive.
#include <cstdint>

namespace dp {

struct rect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  bool operator==(const rect&) const = default;
};

static_assert(sizeof(rect) == 16, "rect must match RECT");

using hwnd_t = std::uintptr_t;  // a window handle as an unsigned number; 0 is none

}  // namespace dp
