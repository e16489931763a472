#include <windows.h>

#include <vector>

#include "win32/handles.h"
#include "picker/icons.h"

namespace dp {

namespace {
constexpr UINT kWmGetIcon = WM_GETICON;
constexpr WPARAM kIconSmall2 = ICON_SMALL2;
constexpr WPARAM kIconSmall = ICON_SMALL;
constexpr int kClassSmallIcon = GCLP_HICONSM;
// The size of BITMAP on 64-bit Windows; GetObjectW fills no more than this.
constexpr int kBitmapRecordSize = 32;
static_assert(sizeof(BITMAP) == kBitmapRecordSize, "64-bit BITMAP layout");
}  // namespace

std::uintptr_t sendMessageTimeout(std::uintptr_t hwnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  DWORD_PTR result = 0;
  // A hung window must not hold the picker up: SMTO_ABORTIFHUNG gives up at
  // once on a window the system already flags, the timeout on a busy one.
  if (SendMessageTimeoutW(reinterpret_cast<HWND>(hwnd), msg, wParam, lParam, SMTO_ABORTIFHUNG, kIconWaitMs, &result) ==
      0) {
    return 0;
  }
  return result;
}

hicon_t getWindowIcon(std::uintptr_t hwnd) {
  if (auto icon = sendMessageTimeout(hwnd, kWmGetIcon, kIconSmall2, 0)) return icon;
  if (auto icon = sendMessageTimeout(hwnd, kWmGetIcon, kIconSmall, 0)) return icon;
  return static_cast<hicon_t>(GetClassLongPtrW(reinterpret_cast<HWND>(hwnd), kClassSmallIcon));
}

std::string iconToDataURL(hicon_t icon) {
  if (icon == 0) return {};
  ICONINFO info{};
  if (!GetIconInfo(reinterpret_cast<HICON>(icon), &info)) return {};
  // Declared in this order so that on every way out the screen DC goes back
  // first, then the colour bitmap, then the mask.
  Bitmap mask(info.hbmMask);
  Bitmap color(info.hbmColor);
  if (!color) return {};  // monochrome: nothing in colour to show

  BITMAP bm{};
  GetObjectW(color.get(), kBitmapRecordSize, &bm);
  int width = bm.bmWidth, height = bm.bmHeight;
  if (!iconSizeOk(width, height)) return {};

  WindowDc screen(nullptr);
  if (!screen) return {};

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // rows from the top
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  if (GetDIBits(screen.get(), color.get(), 0, static_cast<UINT>(height), bgra.data(), &bi, DIB_RGB_COLORS) == 0) {
    return {};
  }
  screen.reset();
  return bgraToDataURL(bgra.data(), width, height);
}

}  // namespace dp
