#include "app/tray.h"

#include <algorithm>
#include <cmath>

#include "app/state.h"

namespace dp {

namespace {

// Distance to the shape's edge in units of half the icon (negative inside),
// centre at 0,0, y downwards.
float shapeDistance(TrayKind kind, float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  switch (kind) {
    case TrayKind::idle: return std::fabs(r - 0.62f) - 0.17f;
    case TrayKind::focus: return r - 0.78f;
    case TrayKind::rest: {
      // The disc less a disc shifted up and right: a crescent.
      const float dx = x - 0.36f, dy = y + 0.3f;
      const float bite = 0.62f - std::sqrt(dx * dx + dy * dy);
      return std::max(r - 0.78f, bite);
    }
    case TrayKind::paused: {
      const float bx = std::fabs(x) - 0.38f;  // each bar centred 0.38 off the middle
      const float across = std::fabs(bx) - 0.18f;
      const float along = std::fabs(y) - 0.66f;
      return std::max(across, along);
    }
  }
  return 1.f;
}

constexpr std::uint32_t kGlyph = 0x00F0F0F0;  // BGR: near white
constexpr std::uint32_t kRim = 0x00202020;    // BGR: near black
constexpr int kSamples = 4;                   // per axis, per pixel

std::string minutesLeft(std::int64_t sec) {
  const std::int64_t min = std::max<std::int64_t>(0, (sec + 59) / 60);
  return std::to_string(min) + " min left";
}

}  // namespace

TrayLook trayLookOf(const State& s, bool cardBuried) {
  TrayLook look;
  look.running = s.Running;
  look.idle = s.Phase != "work" && s.Phase != "break";
  look.dimming = s.SmokeOn;
  if (!look.idle) {
    const bool work = s.Phase == "work";
    const char* name = work ? "Focus" : "Break";
    if (!s.Running) {
      look.kind = TrayKind::paused;
      look.tip = std::string(name) + " paused \u00b7 " + minutesLeft(s.RemainingSec);
    } else {
      look.kind = work ? TrayKind::focus : TrayKind::rest;
      look.tip = std::string(name) + " \u00b7 " + minutesLeft(s.RemainingSec);
    }
  }
  // The card cannot be seen then: the icon is where the user looks for it.
  if (cardBuried && s.SmokeOn) look.tip += "\nThe card is under a full-screen window: choose Dimming to lift it";
  return look;
}

std::vector<std::uint32_t> trayIconPixels(TrayKind kind, int size) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(std::max(size, 0)) * std::max(size, 0), 0);
  if (size <= 0) return px;
  const float half = size / 2.f;
  // About a pixel of rim at any size.
  const float rimWidth = 1.2f / half;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int inGlyph = 0, inRim = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const float ux = (x + (sx + 0.5f) / kSamples - half) / half;
          const float uy = (y + (sy + 0.5f) / kSamples - half) / half;
          const float d = shapeDistance(kind, ux, uy);
          if (d <= 0) {
            ++inGlyph;
          } else if (d <= rimWidth) {
            ++inRim;
          }
        }
      }
      const int total = kSamples * kSamples;
      if (inGlyph + inRim == 0) continue;
      // Coverage of glyph and rim together is the alpha; the colour leans
      // to the glyph by its share.
      const int alpha = 255 * (inGlyph + inRim) / total;
      const float g = static_cast<float>(inGlyph) / static_cast<float>(inGlyph + inRim);
      auto mix = [g](std::uint32_t a, std::uint32_t b, int shift) {
        const float va = static_cast<float>((a >> shift) & 0xFF), vb = static_cast<float>((b >> shift) & 0xFF);
        return static_cast<std::uint32_t>(std::lround(va * g + vb * (1 - g))) << shift;
      };
      px[static_cast<std::size_t>(y) * size + x] = (static_cast<std::uint32_t>(alpha) << 24) |
                                                  mix(kGlyph, kRim, 16) | mix(kGlyph, kRim, 8) |
                                                  mix(kGlyph, kRim, 0);
    }
  }
  return px;
}

std::vector<TrayMenuItem> trayMenu(const TrayLook& look) {
  return {
      {kTrayMenuStartPause, look.running ? "Pause" : "Start", true, false},
      {kTrayMenuStop, "Stop", !look.idle, false},
      {kTrayMenuDim, "Dimming", true, look.dimming},
      {0, "", true, false},
      {kTrayMenuShow, "Show card", true, false},
      {kTrayMenuQuit, "Quit", true, false},
  };
}

bool trayCommandOf(int id, TrayCommand& out) {
  switch (id) {
    case kTrayMenuStartPause: out = TrayCommand::startPause; return true;
    case kTrayMenuStop: out = TrayCommand::stop; return true;
    case kTrayMenuDim: out = TrayCommand::dim; return true;
    case kTrayMenuShow: out = TrayCommand::show; return true;
    case kTrayMenuQuit: out = TrayCommand::quit; return true;
    default: return false;
  }
}

}  // namespace dp
