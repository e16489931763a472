/*
 * Windows side of the listing. EnumWindows calls listEnumProc for each top-level window; it runs
 * pickable over live facts and appends picked windows to the shared listBuf. listWindows holds
 * listMu for the whole walk, moves the buffer out, then sorts it, so only one listing fills
 * listBuf at a time.
 */
#include <windows.h>

#include <exception>
#include <mutex>

#include "win32/system_dll.h"
#include "win32/winapi.h"
#include "picker/icons.h"
#include "picker/windowlist.h"
#include "base/log.h"

namespace dp {

bool isOurs(hwnd_t h);
bool isCloaked(hwnd_t h);

namespace {

constexpr DWORD kDwmCloaked = 14;  // DWMWA_CLOAKED

std::mutex listMu;
std::vector<WindowInfo> listBuf;  // filled only while EnumWindows runs, under listMu

class liveWindowFacts final : public windowFacts {
 public:
  explicit liveWindowFacts(hwnd_t h) : h_(h) {}
  bool visible() override { return dp::visible(h_); }
  bool ours() override { return isOurs(h_); }
  std::string title() override { return windowTitle(h_); }
  std::uint32_t exStyle() override {
    return static_cast<std::uint32_t>(GetWindowLongW(reinterpret_cast<HWND>(h_), GWL_EXSTYLE));
  }
  bool hasOwner() override { return GetWindow(reinterpret_cast<HWND>(h_), GW_OWNER) != nullptr; }
  bool cloaked() override { return isCloaked(h_); }

 private:
  hwnd_t h_;
};

}  // namespace

bool isOurs(hwnd_t h) {
  // A null handle counts as ours, so it drops out before any costlier question.
  if (h == 0) return true;
  if (windowPID(h) == currentPID()) return true;
  return skipShellClass(className(h));
}

bool isCloaked(hwnd_t h) {
  DWORD cloaked = 0;
  HRESULT hr = dwmGetWindowAttribute(reinterpret_cast<HWND>(h), kDwmCloaked, &cloaked, sizeof(cloaked));
  // A failed attribute query counts as not cloaked, so the window stays in the list.
  return hr == S_OK && cloaked != 0;
}

BOOL CALLBACK listEnumProc(HWND hwnd, LPARAM) {
  // Entered from the system: nothing may escape, and one bad window must not
  // end the enumeration of the others.
  try {
    hwnd_t h = reinterpret_cast<hwnd_t>(hwnd);
    liveWindowFacts facts(h);
    std::string title;
    if (pickable(facts, title)) {
      // The icon is fetched only for windows that passed the filter, since it is the costliest
      // step.
      listBuf.push_back(WindowInfo{windowId(h), std::move(title), iconToDataURL(getWindowIcon(h))});
    }
  } catch (const std::exception& e) {
    logf("panic listEnumProc: %s", e.what());
  } catch (...) {
    logf("panic listEnumProc: %s", "unknown fault");
  }
  // TRUE keeps EnumWindows going even after this window threw.
  return TRUE;
}

std::vector<WindowInfo> listWindows() {
  std::lock_guard<std::mutex> lk(listMu);
  listBuf.clear();
  EnumWindows(listEnumProc, 0);
  // The moved-from listBuf is in a valid but unspecified state, hence the clear that follows.
  std::vector<WindowInfo> list = std::move(listBuf);
  listBuf.clear();
  sortWindows(list);
  return list;
}

}  // namespace dp
