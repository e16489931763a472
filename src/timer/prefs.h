#pragma once
// The preferences file: its record, its byte format and the atomic write.
#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

// The file's image, members in file order. Decoding starts from these zero
// values; the model decides which of them it takes.
struct prefs {
  std::int64_t workMin = 0;
  std::int64_t breakMin = 0;
  bool autoFocus = false;
  bool liftOnBreak = false;
  bool muteToasts = false;
  std::string sound;
  double soundVolume = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool haveXY = false;
  std::int64_t cardW = 0;
  std::int64_t cardH = 0;
  bool toastHeld = false;
  std::int64_t toastOrig = 0;
  // Added after the first release, so they start at the program's defaults:
  // a file written before them keeps the shortcuts on and the usual dimming.
  bool hotkeyStartPause = true;
  bool hotkeyDim = true;
  std::int64_t dimStrength = 67;

  bool operator==(const prefs&) const = default;
};

std::string prefsPath();

// False when the bytes are not a usable file (then nothing of it counts).
// Keys match without regard to letter case, the last occurrence wins, null
// leaves a member alone, bad UTF-8 inside strings reads as U+FFFD.
bool decodePrefs(std::string_view bytes, prefs& out);

// Compact, members in order, no line feed. False when the record cannot be
// written as JSON (a volume that is not a finite number).
bool encodePrefs(const prefs& p, std::string& out);

// Shortest text that reads back to the same double, as the file stores it.
std::string formatVolume(double v);

// Writes beside the file and renames over it, so a reader (or a crash) sees
// the old or the new bytes, never a part of them. Silent on failure.
void writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace dp
