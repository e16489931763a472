#pragma once
// The card's size and placement rules as plain arithmetic, apart from the
// window calls that carry them out.
#include <cstdint>
#include <string>
#include <vector>

#include "base/rect.h"

namespace dp {

constexpr std::int64_t kRunningW = 270;
constexpr std::int64_t kRunningH = 172;         // sound "none"
constexpr std::int64_t kRunningHSound = 206;    // any other sound
constexpr std::int64_t kManyTargetsExtra = 34;  // more than one kept window
constexpr std::int64_t kFitExtraLimit = 240;
// The settings view opens at least 300 x 600: its first rows (lengths,
// switches, dim strength) show at once; the rest (shortcuts, long breaks,
// the chime, the week's chart, export) scroll within the view.
constexpr std::int64_t kSettingsMinW = 300, kSettingsMinH = 600;
constexpr std::int64_t kPickerW = 420, kPickerH = 460;
constexpr std::int64_t kCardMinW = 260, kCardMaxW = 700;
constexpr std::int64_t kCardMinH = 150, kCardMaxH = 700;
constexpr std::int32_t kDockMargin = 16;             // physical pixels
constexpr std::int32_t kOnscreenMargin = 50;         // physical pixels
constexpr std::uint32_t kBorderColour = 0x001A1D1B;  // the card's background
constexpr std::uint32_t kDwmBorderColourAttr = 34;   // DWMWA_BORDER_COLOR
constexpr std::uint32_t kMoveFlags = 0x15;           // SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE

struct Size {
  std::int64_t w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The compact size while the timer runs.
Size runningSize(const std::string& sound, std::size_t keptWindows, std::int64_t fitExtra);

// A remembered card position worth restoring: its corner may hang up to the
// margin past the left/top edges and must sit the margin inside right/bottom.
bool onscreen(const rect& virtualDesk, std::int64_t x, std::int64_t y);

// Top-left corner that puts a window of the given rectangle `margin` pixels
// inside the bottom-right corner of the work area, never past its left/top.
void dockPosition(const rect& workArea, const rect& window, std::int32_t margin, std::int32_t& x,
                  std::int32_t& y);

// Whether every pixel of the window lies on some monitor (monitors side by
// side or in an L count together; the gaps of their bounding box do not).
bool onMonitors(const std::vector<rect>& monitors, const rect& window);

// Top-left corner that brings a window of the given rectangle wholly into
// `area`, moving it as little as it can; one larger than the area sticks to
// its left or top edge.
void pullInto(const rect& area, const rect& window, std::int32_t& x, std::int32_t& y);

}  // namespace dp
