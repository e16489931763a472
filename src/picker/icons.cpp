/*
 * Turns captured B,G,R,A pixels into a PNG data URL. The size is checked, channels are swapped
 * into an R,G,B,A copy, stb_image_write encodes that copy into a string through a callback, and
 * the bytes are base64-encoded after the data prefix.
 */
#include "picker/icons.h"

#include "picker/png_arena.h"

// The encoder makes thousands of small allocations per image (one per hash
// bucket it touches). On the Windows heap under Wine that alone cost about a
// millisecond per 32x32 icon, so they come from a bump arena instead, which
// is dropped whole after each image.
#define STBIW_MALLOC(sz) ::dp::pngArenaAlloc(sz)
#define STBIW_REALLOC_SIZED(p, oldsz, newsz) ::dp::pngArenaRealloc(p, oldsz, newsz)
// Frees do nothing: each block lives until the pngArenaScope in encodePng ends.
#define STBIW_FREE(p) ((void)(p))
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace dp {

bool iconSizeOk(int width, int height) {
  return width >= 1 && width <= kMaxIconSide && height >= 1 && height <= kMaxIconSide;
}

bool bgraHasAlpha(const std::uint8_t* bgra, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    if (bgra[i * 4 + 3] != 0) return true;
  }
  return false;
}

std::vector<std::uint8_t> bgraToRgba(const std::uint8_t* bgra, int width, int height) {
  std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // This is decided once for the whole image. A single non-zero alpha byte keeps every pixel's own
  // alpha, zeros included.
  bool alpha = bgraHasAlpha(bgra, pixels);
  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* s = bgra + i * 4;
    std::uint8_t* d = rgba.data() + i * 4;
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = alpha ? s[3] : 255;
  }
  return rgba;
}

namespace {
void appendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

std::string encodePng(const std::uint8_t* rgba, int width, int height) {
  if (rgba == nullptr || width < 1 || height < 1) return {};
  std::string out;
  pngArenaScope arena;
  // When the arena could not be set up, no encoding is tried.
  if (!arena) return {};
  // Each row is width*4 bytes. appendTo adds every chunk the encoder emits to out, and a zero
  // return means the encoding failed.
  if (stbi_write_png_to_func(appendTo, &out, width, height, 4, rgba, width * 4) == 0) return {};
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&bytes](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form a 24-bit number cut into four 6-bit indices. For example, "Man" is
    // 0x4D616E, which gives 19, 22, 5, 46, or "TWFu".
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "=="; two give three characters and "=".
  if (rest == 1) {
    std::uint32_t v = at(i) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string bgraToDataURL(const std::uint8_t* bgra, int width, int height) {
  if (bgra == nullptr || !iconSizeOk(width, height)) return {};
  std::vector<std::uint8_t> rgba = bgraToRgba(bgra, width, height);
  std::string png = encodePng(rgba.data(), width, height);
  if (png.empty()) return {};
  std::string url(kPngDataPrefix);
  url += base64(png);
  return url;
}

}  // namespace dp
