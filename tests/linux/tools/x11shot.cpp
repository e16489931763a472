// x11shot OUT.png [WINDOW-NAME]: the pixels of the named top-level window (or
// of the whole screen) as a PNG, read straight from the X server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "x11_probe.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: x11shot OUT.png [WINDOW-NAME]\n");
    return 2;
  }
  dptest::x11::Display x;
  if (!x) {
    std::fprintf(stderr, "x11shot: no display\n");
    return 1;
  }
  ::Display* d = x.get();
  Window root = DefaultRootWindow(d);
  int left = 0, top = 0, w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  if (argc > 2) {
    Window win = x.findByName(argv[2]);
    if (win == None || !x.rootRect(win, left, top, w, h)) {
      std::fprintf(stderr, "x11shot: no window named %s\n", argv[2]);
      return 1;
    }
  }
  // Read from the root, so what lies above the window shows as a user sees it.
  XImage* img = XGetImage(d, root, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return 1;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int xx = 0; xx < w; ++xx) {
      unsigned long p = XGetPixel(img, xx, y);
      unsigned char* o = &rgb[(static_cast<std::size_t>(y) * w + xx) * 3];
      o[0] = static_cast<unsigned char>((p & img->red_mask) >> 16);
      o[1] = static_cast<unsigned char>((p & img->green_mask) >> 8);
      o[2] = static_cast<unsigned char>(p & img->blue_mask);
    }
  XDestroyImage(img);
  return stbi_write_png(argv[1], w, h, 3, rgb.data(), w * 3) ? 0 : 1;
}
