// The preferences file: any bytes decode or are refused without a fault; a
// record that decodes encodes and decodes back the same; and a model loaded
// from the bytes keeps only values within its rules, saves, and loads again
// to the same values.
#include <cmath>
#include <cstdint>
#include <string>

#include "app_fakes.h"
#include "fuzz_check.h"
#include "base/fileio.h"
#include "app/globals.h"
#include "timer/pomodoro.h"
#include "timer/prefs.h"

using namespace dp;

namespace {

struct Loaded {
  std::int64_t workMin, breakMin;
  bool autoFocus, liftOnBreak, muteToasts;
  std::string sound;
  double soundVolume;
  std::int64_t x, y;
  bool haveXY;
  std::int64_t cardW, cardH;
  bool toastHeld;
  std::int64_t toastOrig;
  bool operator==(const Loaded&) const = default;
};

Loaded loadedFrom(const std::string& path, const std::string& bytes) {
  writeFileAtomic(path, bytes);
  pomodoro m;
  m.load();
  return {m.workMin, m.breakMin, m.autoFocus, m.liftOnBreak, m.muteToasts, m.sound, m.soundVolume, m.x,
          m.y,       m.haveXY,   m.cardW,     m.cardH,       m.toastHeld,  m.toastOrig};
}

std::string savedBytes(const std::string& path) {
  pomodoro m;
  m.load();
  m.save();
  return fake::readFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (fake::useTempCacheDir(), prefsPath());
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  prefs p;
  if (decodePrefs(bytes, p)) {
    std::string enc;
    if (encodePrefs(p, enc)) {
      prefs back;
      FUZZ_CHECK(decodePrefs(enc, back), "its own encoding does not decode: %s", enc.c_str());
      // NaN never survives encoding, so == on the record is fair here.
      FUZZ_CHECK(back == p, "decode(encode(p)) differs: %s", enc.c_str());
    }
  }

  const Loaded first = loadedFrom(path, bytes);
  FUZZ_CHECK(first.workMin > 0 && first.breakMin > 0, "a length that is not positive");
  FUZZ_CHECK(std::isfinite(first.soundVolume) && first.soundVolume > 0 && first.soundVolume <= 1, "volume %g",
             first.soundVolume);
  FUZZ_CHECK(validSounds.count(first.sound) == 1, "sound %s", first.sound.c_str());
  FUZZ_CHECK(first.cardW >= 260 && first.cardW <= 700 && first.cardH >= 150 && first.cardH <= 700, "card %lldx%lld",
             static_cast<long long>(first.cardW), static_cast<long long>(first.cardH));

  // load → save → load gives the same values.
  const std::string saved = savedBytes(path);
  prefs check;
  FUZZ_CHECK(decodePrefs(saved, check), "the saved file does not decode: %s", saved.c_str());
  const Loaded second = loadedFrom(path, saved);
  FUZZ_CHECK(second == first, "values changed over a save: %s", saved.c_str());
  return 0;
}
