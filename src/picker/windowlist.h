#pragma once
// The desktop windows a person could want to keep, for the page's picker.
#include <string>
#include <vector>

namespace dp {

struct WindowInfo {
  std::string id;     // the handle in unsigned decimal
  std::string title;  // UTF-8, never empty
  std::string icon;   // "data:image/png;base64,..." or empty
};

// Any thread; one call at a time. Sorted by ASCII-folded title.
std::vector<WindowInfo> listWindows();

}  // namespace dp
