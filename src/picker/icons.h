#pragma once
// A window's small icon as a PNG data URL the page can use as an image source.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

// Icons larger than this either way are not drawn in the picker; the bound
// also caps the pixel buffer at 256 KiB.
constexpr int kMaxIconSide = 256;
bool iconSizeOk(int width, int height);

constexpr std::string_view kPngDataPrefix = "data:image/png;base64,";

// True when any pixel's alpha byte (byte 3 of B,G,R,A) is non-zero.
bool bgraHasAlpha(const std::uint8_t* bgra, std::size_t pixels);

// Top-down B,G,R,A rows → non-premultiplied R,G,B,A. Without any alpha the
// icon was drawn with no alpha channel, so every pixel becomes opaque.
std::vector<std::uint8_t> bgraToRgba(const std::uint8_t* bgra, int width, int height);

// A PNG file in memory with the encoder's default settings; empty on failure.
std::string encodePng(const std::uint8_t* rgba, int width, int height);

// RFC 4648 alphabet with "=" padding, no line breaks.
std::string base64(std::string_view bytes);

// The whole conversion from captured pixels; empty text on any failure.
std::string bgraToDataURL(const std::uint8_t* bgra, int width, int height);

// Win32 (icons_win32.cpp). Handles cross as unsigned numbers; 0 is none.
using hicon_t = std::uintptr_t;
// SendMessageTimeoutW with SMTO_ABORTIFHUNG and kIconWaitMs; 0 when it
// timed out, the window is hung or the call failed.
constexpr unsigned kIconWaitMs = 200;
std::uintptr_t sendMessageTimeout(std::uintptr_t hwnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
// The window's or its class's small icon; only borrowed, never destroyed.
hicon_t getWindowIcon(std::uintptr_t hwnd);
std::string iconToDataURL(hicon_t icon);

}  // namespace dp
