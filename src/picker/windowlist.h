#pragma once
// The desktop windows a person could want to keep, for the page's picker.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

struct WindowInfo {
  std::string id;     // the handle in unsigned decimal
  std::string title;  // UTF-8, never empty
  std::string icon;   // "data:image/png;base64,..." or empty
};

// Any thread; one call at a time. Sorted by ASCII-folded title.
std::vector<WindowInfo> listWindows();

// --- portable decisions -----------------------------------------------------

constexpr std::uint32_t kWsExToolWindow = 0x80;
constexpr std::uint32_t kWsExAppWindow = 0x40000;

// Folds ASCII capitals only; every other byte of the UTF-8 text stays.
std::string lower(std::string_view text);

// The Windows shell's own top-level windows (desktop, taskbars, flyouts).
bool skipShellClass(std::string_view name);

// What the filter asks of one window. Each question costs a system call (the
// cloaking one a round trip to the window manager), so the filter asks them
// in a fixed order and stops at the first that rules the window out.
class windowFacts {
 public:
  virtual ~windowFacts() = default;
  virtual bool visible() = 0;
  virtual bool ours() = 0;
  virtual std::string title() = 0;
  virtual std::uint32_t exStyle() = 0;
  virtual bool hasOwner() = 0;
  virtual bool cloaked() = 0;
};

// True when the window belongs in the picker; `title` then holds its title.
bool pickable(windowFacts& facts, std::string& title);

// Ascending by folded title, bytes compared unsigned; equal ones in any order.
void sortWindows(std::vector<WindowInfo>& list);

// The handle as the page sees it: unsigned decimal, no sign, no leading zeros.
std::string windowId(std::uintptr_t hwnd);

}  // namespace dp
