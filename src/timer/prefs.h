#pragma once
// The preferences file: its record, its byte format and the atomic write.
#include <atomic>
#include <cstddef>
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
  std::int64_t longBreakEvery = 0;  // off
  std::int64_t longBreakMin = 15;
  std::int64_t setDone = 0;
  std::int64_t setDay = 0;  // days since 1970-01-01, local
  bool closeToTray = false;  // the card's × hides it to the notification icon
  bool chimeOn = true;       // a chime when an interval ends
  double chimeVolume = 0.3;  // 0 to 1, on the ambient sound's scale
  std::int64_t goalMin = 0;  // the daily focus goal in minutes; 0 is off
  bool pauseOnLock = true;   // a locked session pauses running work
  std::int64_t idleMin = 0;  // minutes without input that pause running work; 0 is off
  bool startInTray = false;  // a start at login begins with the card hidden to its icon
  // The shortcuts' combinations as text (base/key_combo.h); one that does not
  // read as a combination is left to the model, which keeps its default.
  std::string hotkeyStartPauseKeys = "Ctrl+Alt+Space";
  std::string hotkeyDimKeys = "Ctrl+Alt+D";

  bool operator==(const prefs&) const = default;
};

std::string prefsPath();

// False when the bytes are not a usable file (then nothing of it counts).
// Keys match without regard to letter case, the last occurrence wins, null
// leaves a member alone, bad UTF-8 inside strings reads as U+FFFD. A member
// added after the first release (hotkeyStartPause on) whose value is of the
// wrong type, null included, keeps its default and spoils nothing else.
bool decodePrefs(std::string_view bytes, prefs& out);

// Compact, members in order, no line feed. False when the record cannot be
// written as JSON (a volume that is not a finite number).
bool encodePrefs(const prefs& p, std::string& out);

// Shortest text that reads back to the same double, as the file stores it.
std::string formatVolume(double v);

// A longer file is not ours (or not whole): it is never read.
constexpr std::size_t kMaxPrefsBytes = std::size_t{1} << 20;

// Reads the file at `path` when it holds at most kMaxPrefsBytes. A file that
// is there but cannot be opened (a scanner holding it, say) is tried again a
// few times over a short while first. False leaves `out` alone.
bool readPrefsFile(const std::string& path, std::string& out);

// Writes the bytes to `path` + ".tmp", flushes them to the disk and puts that
// file in the place of `path`, so a reader, a kill or a power cut leaves the
// old or the new bytes, never a part of them. The file at `path` is never
// opened for writing: when any step fails it stays as it was, and the
// temporary file is removed. False (with the step and the error in `why`)
// when the new bytes did not arrive.
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* why = nullptr);

// The file operations of a save and of the read, in this order.
enum class FileStep { openTmp, write, flush, close, rename, openRead };
const char* fileStepName(FileStep s);

// Test seam: when set, called before each step; a false answer makes that
// step fail as the disk would. Null in the program.
inline std::atomic<bool (*)(FileStep)> fileStepHook{nullptr};

}  // namespace dp
