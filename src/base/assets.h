#pragma once
// The card page compiled into the executable (generated from frontend/dist).
#include <string_view>

namespace dp {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index.js", ...
  std::string_view mime;
  std::string_view body;
};

// "/" and "" and "index.html" find the start document; "/assets/x" and
// "assets/x" find the rest. Null when there is no such file.
const Asset* findAsset(std::string_view path);

}  // namespace dp
