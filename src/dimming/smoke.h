#pragma once
// The dimming overlay: one translucent black window over the whole virtual
// desktop with holes over the kept windows and the card. Everything here runs
// on the controller thread, except hideSmoke (see native.h).
#include <cstdint>
#include <vector>

#include "dimming/geom.h"
#include "base/rect.h"

namespace dp {

constexpr unsigned kTrackTimerId = 1;
constexpr unsigned kTrackPeriodMs = 250;
constexpr std::uint32_t kSmokeExStyle = 0x08080088;  // NOACTIVATE | LAYERED | TOOLWINDOW | TOPMOST
constexpr std::uint32_t kSmokeStyle = 0x80000000;    // WS_POPUP, created hidden
constexpr unsigned char kSmokeAlpha = 170;           // of 255
constexpr const char* kSmokeClass = "DuskPaneSmoke";
constexpr const char* kSmokeTitle = "DuskPane Smoke";
// How long shutdown waits for the controller thread to hide the overlay
// before doing it from its own thread.
constexpr unsigned kFinalHideWaitMs = 5000;

void ensureSmokeClass();
void ensureSmokeWindow();
void showSmoke();
void updateSmokeHole();
void setSmokeRegion(const rect& bounds, const std::vector<rect>& holes);
void startTracking();
void stopTracking();
// msgHideSmoke: hides, then reports `ticket` done when it is one of
// shutdown's (non-zero).
void hideSmokeAnswering(std::uintptr_t ticket);
// Controller thread, as its loop ends: the overlay window and the tracking go.
void destroySmokeWindow();

hwnd_t smokeWindow();            // 0 until the overlay was created
// The overlay's opacity (kSmokeAlpha until the user's strength is applied).
// setSmokeAlpha may run on any thread: it applies the value to an existing
// overlay at once, and a later one takes it when it is created.
unsigned char smokeAlpha();
void setSmokeAlpha(int alpha);
SmokeGeometry smokeGeometry();   // what the overlay last showed
bool trackingHookInstalled();    // controller thread

// Every call that changes the overlay window goes through here, so tests can
// count them; the default carries them out on the real window.
class SmokeCalls {
 public:
  virtual ~SmokeCalls() = default;
  virtual void move(hwnd_t smoke, const rect& bounds) = 0;
  virtual void region(hwnd_t smoke, const rect& bounds, const std::vector<rect>& holes) = 0;
  virtual void show(hwnd_t smoke) = 0;
  virtual void toTop(hwnd_t smoke) = 0;
  virtual void hide(hwnd_t smoke) = 0;
};
SmokeCalls& win32SmokeCalls();
// nullptr puts the Win32 calls back. Set it while the overlay is idle.
void setSmokeCalls(SmokeCalls* calls);

// WM_TIMER messages the controller has handled (tests wait for whole ticks).
std::uint64_t ctrlTimerTicks();

}  // namespace dp

#ifdef _WIN32
#include <windows.h>
namespace dp {
void CALLBACK winEventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                           DWORD eventThread, DWORD eventTime);
LRESULT CALLBACK smokeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ctrlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
}  // namespace dp
#endif
