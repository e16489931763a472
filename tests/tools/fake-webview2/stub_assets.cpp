// A tiny page for the test host while the program's embedded page is not
// part of the build.
#include <array>

#include "base/assets.h"

namespace dp {

const Asset* findAsset(std::string_view path) {
  static const std::array<Asset, 2> files{{
      {"/index.html", "text/html; charset=utf-8",
       "<!doctype html><html><head><script type=\"module\" src=\"/assets/index.js\"></script></head>"
       "<body>stub</body></html>"},
      {"/assets/index.js", "text/javascript; charset=utf-8", "window.duskpane.call('GetState');\n"},
  }};
  if (path.empty() || path == "/" || path == "index.html") path = "/index.html";
  for (const auto& a : files)
    if (a.path == path || a.path.substr(1) == path) return &a;
  return nullptr;
}

}  // namespace dp
