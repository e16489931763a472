// The raised windows' record on Windows: a window is known again by its
// handle, its owning process and its class, so a handle that Windows has
// since given to another program's window is never touched.
#include <windows.h>

#include "dimming/raised.h"
#include "win32/winapi.h"

namespace dp {

namespace {

constexpr UINT kZOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;  // 19: z-order only

HWND H(std::uint64_t h) { return reinterpret_cast<HWND>(static_cast<hwnd_t>(h)); }

std::optional<WindowNow> lookAt(std::uint64_t id) {
  const hwnd_t h = static_cast<hwnd_t>(id);
  if (!IsWindow(H(id))) return std::nullopt;
  return WindowNow{static_cast<std::int64_t>(windowPID(h)), className(h), isTopmostWindow(h)};
}

}  // namespace

void noteFirstRaises(const std::vector<hwnd_t>& list) {
  const std::vector<hwnd_t> fresh = notRaisedYet(list);
  std::vector<RaisedEntry> entries;
  for (hwnd_t h : fresh) {
    // Above by its own choice: never ours to lower, so not recorded.
    if (!IsWindow(H(h)) || isTopmostWindow(h)) continue;
    entries.push_back(RaisedEntry{h, static_cast<std::int64_t>(windowPID(h)), className(h)});
  }
  recordRaising(entries);
}

void restoreStaleRaised() {
  restoreStaleRaisedWith(holdFile(), lookAt, [](std::uint64_t id) {
    // Handed to the window's own thread: a hung program must not hold up our start.
    SetWindowPos(H(id), HWND_NOTOPMOST, 0, 0, 0, 0, kZOnly | SWP_ASYNCWINDOWPOS);
  });
}

}  // namespace dp
