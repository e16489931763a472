#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "selfchild.h"
#include "base/fileio.h"
#include "app/globals.h"
#include "testenv.h"
#include "timer/pomodoro.h"
#include "timer/prefs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace dp;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "duskpane-prefs.json";
constexpr const char* kDefaultBytes =
    R"({"workMin":25,"breakMin":5,"autoFocus":true,"liftOnBreak":true,"muteToasts":true,"sound":"none",)"
    R"("soundVolume":0.5,"x":0,"y":0,"haveXY":false,"cardW":300,"cardH":330,"toastHeld":false,"toastOrig":0,)"
    R"("hotkeyStartPause":true,"hotkeyDim":true,"dimStrength":67,"longBreakEvery":0,"longBreakMin":15,"setDone":0,"setDay":0,)"
    R"("closeToTray":false,"chimeOn":true,"chimeVolume":0.3,"goalMin":0,"pauseOnLock":true,"idleMin":0,"startInTray":false,)"
    R"("hotkeyStartPauseKeys":"Ctrl+Alt+Space","hotkeyDimKeys":"Ctrl+Alt+D"})";

// The model's stored fields after loading, for comparing whole outcomes.
struct Loaded {
  std::int64_t workMin = 25, breakMin = 5;
  bool autoFocus = true, liftOnBreak = true, muteToasts = true;
  std::string sound = "none";
  double soundVolume = 0.5;
  std::int64_t x = 0, y = 0;
  bool haveXY = false;
  std::int64_t cardW = 300, cardH = 330;
  bool haveCardSize = false, toastHeld = false;
  std::int64_t toastOrig = 0;
  bool operator==(const Loaded&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Loaded& l) {
  return o << "{work " << l.workMin << " break " << l.breakMin << " af " << l.autoFocus << " lob " << l.liftOnBreak
           << " mute " << l.muteToasts << " sound " << l.sound << " vol " << l.soundVolume << " xy " << l.x << ","
           << l.y << "," << l.haveXY << " card " << l.cardW << "x" << l.cardH << "," << l.haveCardSize << " toast "
           << l.toastHeld << "," << l.toastOrig << "}";
}

Loaded loadedFrom(pomodoro& m) {
  return Loaded{m.workMin, m.breakMin, m.autoFocus, m.liftOnBreak, m.muteToasts, m.sound,     m.soundVolume,
                m.x,       m.y,        m.haveXY,    m.cardW,       m.cardH,      m.haveCardSize, m.toastHeld,
                m.toastOrig};
}

// Everything missing: the zero values, taken where the rules take them.
Loaded allMissing() {
  Loaded l;
  l.autoFocus = l.liftOnBreak = l.muteToasts = false;
  return l;
}

template <class F>
Loaded with(Loaded l, F f) {
  f(l);
  return l;
}

TEST(Prefs, NoFileLeavesDefaultsAndCreatesNothing) {
  dptest::ScopedLocalAppData env;
  pomodoro m = newPomodoro();
  EXPECT_EQ(loadedFrom(m), Loaded{});
  EXPECT_TRUE(m.needsAutoFit());
  EXPECT_TRUE(fs::is_empty(env.dir()));
}

TEST(Prefs, DecodingRules) {
  const Loaded defaults;
  const Loaded missing = allMissing();
  struct Case {
    const char* name;
    std::string bytes;
    Loaded want;
  } cases[] = {
      {"empty file", "", defaults},
      {"syntax error", "{\"workMin\":50,}", defaults},
      {"unterminated", "{\"workMin\":50", defaults},
      {"only workMin", R"({"workMin":50})", with(missing, [](Loaded& l) { l.workMin = 50; })},
      {"hand-edited length past the setter's range", R"({"workMin":500,"breakMin":90})",
       with(missing, [](Loaded& l) { l.workMin = 500, l.breakMin = 90; })},
      {"zero and negative lengths keep the defaults", R"({"workMin":0,"breakMin":-3})", missing},
      {"key in capitals", R"({"WORKMIN":50,"AutoFocus":true})",
       with(missing, [](Loaded& l) { l.workMin = 50, l.autoFocus = true; })},
      {"key with long s and Kelvin sign", "{\"\xC5\xBFound\":\"rain\",\"liftOnBrea\xE2\x84\xAA\":true}",
       with(missing, [](Loaded& l) { l.sound = "rain", l.liftOnBreak = true; })},
      {"last occurrence wins", R"({"workMin":10,"WORKMIN":20,"workmin":30,"breakMin":4,"breakMin":3})",
       with(missing, [](Loaded& l) { l.workMin = 30, l.breakMin = 3; })},
      {"null members leave zero values", R"({"workMin":null,"autoFocus":null,"sound":null,"cardW":null})", missing},
      {"null after a value leaves it", R"({"workMin":50,"workMin":null})",
       with(missing, [](Loaded& l) { l.workMin = 50; })},
      {"top-level null", "null", missing},
      {"top-level null with white space", " \r\n\tnull \n", missing},
      {"white space around", " \n{ \"workMin\" : 50 }\r\n\t ", with(missing, [](Loaded& l) { l.workMin = 50; })},
      {"trailing garbage", R"({"workMin":50} x)", defaults},
      {"two values", R"({"workMin":50}{})", defaults},
      {"top-level array", R"([{"workMin":50}])", defaults},
      {"top-level number", "42", defaults},
      {"top-level string", "\"workMin\"", defaults},
      {"integer written as 25.0", R"({"workMin":25.0,"breakMin":7})", defaults},
      {"integer with exponent", R"({"workMin":1e2})", defaults},
      {"string for an integer", R"({"workMin":"50"})", defaults},
      {"number for a boolean", R"({"autoFocus":1})", defaults},
      {"number for the sound", R"({"sound":5})", defaults},
      {"string for the volume", R"({"soundVolume":"0.5"})", defaults},
      {"object for a known key", R"({"x":{}})", defaults},
      {"array for a known key", R"({"haveXY":[true]})", defaults},
      {"type error after good members", R"({"workMin":50,"breakMin":true})", defaults},
      {"int64 extremes", R"({"x":9223372036854775807,"y":-9223372036854775808,"toastOrig":-1})",
       with(missing, [](Loaded& l) { l.x = INT64_MAX, l.y = INT64_MIN, l.toastOrig = -1; })},
      {"integer above int64", R"({"x":9223372036854775808})", defaults},
      {"integer below int64", R"({"y":-9223372036854775809})", defaults},
      {"integer far above int64", R"({"toastOrig":123456789012345678901234567890})", defaults},
      {"huge integer is a fine volume (then out of range)", R"({"soundVolume":18446744073709551616})", missing},
      {"volume as integer", R"({"soundVolume":1})", with(missing, [](Loaded& l) { l.soundVolume = 1; })},
      {"volume 0 comes back as 0.5", R"({"soundVolume":0})", missing},
      {"volume above 1", R"({"soundVolume":1.5})", missing},
      {"small volume", R"({"soundVolume":1e-7})", with(missing, [](Loaded& l) { l.soundVolume = 1e-7; })},
      {"volume overflowing a double", R"({"soundVolume":1e400})", defaults},
      {"card width out of range, height in", R"({"cardW":900,"cardH":400})",
       with(missing, [](Loaded& l) { l.cardH = 400, l.haveCardSize = true; })},
      {"card size at its limits", R"({"cardW":260,"cardH":700})",
       with(missing, [](Loaded& l) { l.cardW = 260, l.cardH = 700, l.haveCardSize = true; })},
      {"card size just outside", R"({"cardW":259,"cardH":149})", missing},
      {"sound must match exactly", R"({"sound":"Rain"})", missing},
      {"valid sound", R"({"sound":"ocean"})", with(missing, [](Loaded& l) { l.sound = "ocean"; })},
      {"invalid UTF-8 in a string does not spoil the file", "{\"sound\":\"rain\xFF\",\"workMin\":40}",
       with(missing, [](Loaded& l) { l.workMin = 40; })},
      {"invalid UTF-8 in an unknown key", "{\"k\xC0\xAF\":1,\"workMin\":40}",
       with(missing, [](Loaded& l) { l.workMin = 40; })},
      {"lone surrogate escape", R"({"sound":"\ud800","workMin":40})",
       with(missing, [](Loaded& l) { l.workMin = 40; })},
      {"invalid UTF-8 outside strings", "{\"workMin\":40}\xFF", defaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"workMin\":40}", defaults},
      {"unknown members of any shape", R"({"theme":{"a":[1,2,{"b":null}]},"workMin":40,"extra":"x"})",
       with(missing, [](Loaded& l) { l.workMin = 40; })},
      // Valid JSON beyond a double is skipped like any other unknown value;
      // the numbers around it keep their meaning.
      {"unknown member beyond a double", R"({"other":1e400,"workMin":40})",
       with(missing, [](Loaded& l) { l.workMin = 40; })},
      {"unknown 400-digit integer", "{\"n\":-" + std::string(400, '7') + ",\"toastHeld\":true}",
       with(missing, [](Loaded& l) { l.toastHeld = true; })},
      {"huge numbers inside unknown arrays and objects",
       R"({"a":[1,-2.5e999,3],"b":{"c":[1E+400]},"workMin":41,"s":"1e400","cardW":300,"d":9e308})",
       with(missing, [](Loaded& l) { l.workMin = 41, l.cardW = 300, l.haveCardSize = true; })},
      {"volume at the largest double", R"({"soundVolume":1.7976931348623157e308,"workMin":42})",
       with(missing, [](Loaded& l) { l.workMin = 42; })},
      {"volume just past the largest double", R"({"soundVolume":0.18e309,"workMin":42})", defaults},
      {"known member beyond a double", R"({"workMin":40,"x":1e400})", defaults},
      {"known 400-digit integer", "{\"toastOrig\":" + std::string(400, '9') + "}", defaults},
      {"huge number before a known one of its own", R"({"a":[1e400],"workMin":1e400})", defaults},
      {"volume too small for a double reads as 0", R"({"soundVolume":1e-400,"workMin":40})",
       with(missing, [](Loaded& l) { l.workMin = 40; })},
      {"top-level number beyond a double", "1e400", defaults},
      {"huge number in a key's place", R"({1e400:1})", defaults},
      {"malformed number", R"({"a":01,"workMin":40})", defaults},
      {"everything", R"({"workMin":50,"breakMin":10,"autoFocus":true,"liftOnBreak":false,"muteToasts":true,)"
                     R"("sound":"brown","soundVolume":0.35,"x":-1920,"y":12,"haveXY":true,"cardW":320,)"
                     R"("cardH":340,"toastHeld":true,"toastOrig":1})",
       Loaded{50, 10, true, false, true, "brown", 0.35, -1920, 12, true, 320, 340, true, true, 1}},
  };
  dptest::ScopedLocalAppData env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dptest::writeFile(env.file(kFile), c.bytes);
    pomodoro m;
    m.load();
    EXPECT_EQ(loadedFrom(m), c.want);
    EXPECT_EQ(dptest::readFile(env.file(kFile)), c.bytes);  // reading never rewrites
  }
}

TEST(Prefs, InvalidTextReadsAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"rain\xFF", "rain" + fffd},
      {"\xC3\x28", fffd + "("},               // a lead byte without its continuation
      {"a\xE2\x82", "a" + fffd + fffd},       // cut short at the end of the string
      {"\xED\xA0\x80", fffd + fffd + fffd},   // an encoded surrogate
      {"\xC0\xAF", fffd + fffd},              // overlong
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {R"(\ud800x)", fffd + "x"},
      {R"(\udc00)", fffd},
      {R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {R"(\\\ud800\"\u0041)", "\\" + fffd + "\"A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    prefs p;
    ASSERT_TRUE(decodePrefs("{\"sound\":\"" + c.in + "\"}", p));
    EXPECT_EQ(p.sound, c.want);
  }
}

TEST(Prefs, DeepNestingIsSkippedInUnknownMembers) {
  // The parser walks nesting without recursion: the deepest document the size
  // limit lets in is skipped like any other unknown member.
  constexpr std::size_t kDepth = kMaxPrefsBytes / 2 - 32;
  std::string deep = "{\"a\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + ",\"workMin\":7}";
  ASSERT_LE(deep.size(), kMaxPrefsBytes);
  prefs p;
  ASSERT_TRUE(decodePrefs(deep, p));
  EXPECT_EQ(p.workMin, 7);
  EXPECT_FALSE(decodePrefs("{\"a\":" + std::string(kDepth, '[') + std::string(kDepth - 1, ']') + "}", p));
}

// Members added after the first release: a wrong one keeps its own default,
// and the rest of the file counts as it always did.
TEST(Prefs, LaterMembersFailAlone) {
  const FeatureSettings defaults;
  const std::string firstRelease = R"("workMin":50,"sound":"rain",)";
  struct Case {
    const char* name;
    std::string members;  // after the first release's members
    FeatureSettings want;
  } cases[] = {
      {"all three valid", R"("hotkeyStartPause":false,"hotkeyDim":false,"dimStrength":55)", {false, false, 55}},
      {"strength with a fraction", R"("hotkeyDim":false,"dimStrength":70.0)", {true, false, 67}},
      {"strength as text", R"("dimStrength":"70","hotkeyStartPause":false)", {false, true, 67}},
      {"strength as boolean", R"("dimStrength":true)", defaults},
      {"strength beyond a double", R"("dimStrength":1e400)", defaults},
      {"strength beyond int64", R"("dimStrength":9223372036854775808)", defaults},
      {"strength holding an object", R"("dimStrength":{"a":[1,{"b":2}],"workMin":7},"hotkeyDim":false)",
       {true, false, 67}},
      {"strength holding an array", R"("dimStrength":[70])", defaults},
      {"strength null", R"("dimStrength":null)", defaults},
      {"strength below its range", R"("dimStrength":39)", defaults},
      {"strength above its range", R"("dimStrength":91)", defaults},
      {"strength at its limits", R"("dimStrength":40)", {true, true, 40}},
      {"strength at its upper limit", R"("dimStrength":90)", {true, true, 90}},
      {"shortcut as number", R"("hotkeyDim":1,"hotkeyStartPause":false)", {false, true, 67}},
      {"shortcut as text", R"("hotkeyStartPause":"false")", defaults},
      {"shortcut null", R"("hotkeyDim":null)", defaults},
      {"a wrong last occurrence wins back the default", R"("hotkeyDim":false,"HOTKEYDIM":0)", defaults},
      {"a right last occurrence counts", R"("dimStrength":"x","dimstrength":80)", {true, true, 80}},
  };
  dptest::ScopedLocalAppData env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = "{" + firstRelease + c.members + "}";
    dptest::writeFile(env.file(kFile), bytes);
    pomodoro m;
    m.load();
    const FeatureSettings f = m.featureSettings();
    EXPECT_EQ(f.hotkeyStartPause, c.want.hotkeyStartPause);
    EXPECT_EQ(f.hotkeyDim, c.want.hotkeyDim);
    EXPECT_EQ(f.dimStrength, c.want.dimStrength);
    EXPECT_EQ(m.workMin, 50);
    EXPECT_EQ(m.sound, "rain");
    // Nothing changed: the end of the run leaves the file as the user wrote it.
    m.flush();
    EXPECT_EQ(dptest::readFile(env.file(kFile)), bytes);
  }

  // A first-release member of the wrong type still discards the whole file,
  // whatever the later members hold.
  dptest::writeFile(env.file(kFile), R"({"workMin":25.0,"dimStrength":50,"hotkeyDim":false})");
  pomodoro m;
  m.load();
  EXPECT_EQ(m.featureSettings().dimStrength, 67);
  EXPECT_TRUE(m.featureSettings().hotkeyDim);
  EXPECT_EQ(loadedFrom(m), Loaded{});
}

// The long-break members follow the same rule: each one wrong keeps its own
// default; the set (its count and its day) is taken only when its count fits.
TEST(Prefs, LongBreakMembersFailAlone) {
  struct Want {
    std::int64_t every, minutes, done, day;
  };
  const Want defaults{0, 15, 0, 0};
  struct Case {
    const char* name;
    std::string members;
    Want want;
  } cases[] = {
      {"all valid", R"("longBreakEvery":4,"longBreakMin":20,"setDone":3,"setDay":20437)", {4, 20, 3, 20437}},
      {"every: 1 is not a setting", R"("longBreakEvery":1,"longBreakMin":20)", {0, 20, 0, 0}},
      {"every above 8", R"("longBreakEvery":9)", defaults},
      {"every as text", R"("longBreakEvery":"4","setDone":2,"setDay":5)", {0, 15, 2, 5}},
      {"length below 10", R"("longBreakMin":9,"longBreakEvery":8)", {8, 15, 0, 0}},
      {"length above 30", R"("longBreakMin":31)", defaults},
      {"length with a fraction", R"("longBreakMin":20.5,"longBreakEvery":3)", {3, 15, 0, 0}},
      {"a count past any set drops the set", R"("setDone":9,"setDay":20437,"longBreakEvery":2)", {2, 15, 0, 0}},
      {"a negative count drops the set", R"("setDone":-1,"setDay":20437)", defaults},
      {"a day as text", R"("setDone":2,"setDay":"2026-12-15")", {0, 15, 2, 0}},
  };
  dptest::ScopedLocalAppData env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dptest::writeFile(env.file(kFile), R"({"workMin":50,)" + c.members + "}");
    pomodoro m;
    m.load();
    EXPECT_EQ(m.workMin, 50);
    EXPECT_EQ(m.longBreakEvery, c.want.every);
    EXPECT_EQ(m.longBreakMin, c.want.minutes);
    EXPECT_EQ(m.setDone, c.want.done);
    EXPECT_EQ(m.setDay, c.want.day);
  }
}

// The chime's switch and volume: each wrong one keeps its own default.
TEST(Prefs, ChimeMembersFailAlone) {
  struct Case {
    const char* members;
    bool on;
    double volume;
  } cases[] = {
      {R"("chimeOn":false,"chimeVolume":0.55)", false, 0.55},
      {R"("chimeVolume":0,"chimeOn":false)", false, 0},
      {R"("chimeVolume":1)", true, 1},
      {R"("chimeVolume":1.5,"chimeOn":false)", false, 0.3},
      {R"("chimeVolume":-0.1)", true, 0.3},
      {R"("chimeVolume":"0.5","chimeOn":false)", false, 0.3},
      {R"("chimeVolume":1e400)", true, 0.3},
      {R"("chimeVolume":null,"chimeOn":"no")", true, 0.3},
      {R"("chimeVolume":0.7,"CHIMEVOLUME":true)", true, 0.3},
  };
  dptest::ScopedLocalAppData env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    dptest::writeFile(env.file(kFile), std::string(R"({"workMin":50,)") + c.members + "}");
    pomodoro m;
    m.load();
    EXPECT_EQ(m.workMin, 50);
    EXPECT_EQ(m.chimeSettings().on, c.on);
    EXPECT_EQ(m.chimeSettings().volume, c.volume);
  }
  pomodoro m;
  m.setChimeVolume(2);
  EXPECT_EQ(m.chimeSettings().volume, 1);
  m.setChimeVolume(std::nan(""));
  EXPECT_EQ(m.chimeSettings().volume, 1);
  m.setChimeOn(false);
  prefs p;
  ASSERT_TRUE(decodePrefs(dptest::readFile(env.file(kFile)), p));
  EXPECT_FALSE(p.chimeOn);
  EXPECT_EQ(p.chimeVolume, 1);
}

// The file is written again at the first real change, and only then: with
// every setting the user made, and the member it could not read at its default.
TEST(Prefs, AFileWithAWrongLaterMemberIsRewrittenAtTheFirstChangeOnly) {
  dptest::ScopedLocalAppData env;
  const std::string bytes = R"({"workMin":50,"breakMin":7,"autoFocus":true,"sound":"ocean","soundVolume":0.25,)"
                            R"("cardW":320,"cardH":400,"hotkeyStartPause":false,"dimStrength":70.0})";
  dptest::writeFile(env.file(kFile), bytes);
  pomodoro m = newPomodoro();
  m.flush();
  m.flush();
  EXPECT_EQ(dptest::readFile(env.file(kFile)), bytes);
  m.setLiftOnBreak(true);
  EXPECT_EQ(dptest::readFile(env.file(kFile)),
            R"({"workMin":50,"breakMin":7,"autoFocus":true,"liftOnBreak":true,"muteToasts":false,"sound":"ocean",)"
            R"("soundVolume":0.25,"x":0,"y":0,"haveXY":false,"cardW":320,"cardH":400,"toastHeld":false,)"
            R"("toastOrig":0,"hotkeyStartPause":false,"hotkeyDim":true,"dimStrength":67,"longBreakEvery":0,"longBreakMin":15,"setDone":0,"setDay":0,)"
            R"("closeToTray":false,"chimeOn":true,"chimeVolume":0.3,"goalMin":0,"pauseOnLock":true,"idleMin":0,"startInTray":false,)"
    R"("hotkeyStartPauseKeys":"Ctrl+Alt+Space","hotkeyDimKeys":"Ctrl+Alt+D"})");

  // Without a file there is nothing to keep: the end of the run writes one.
  dptest::ScopedLocalAppData fresh;
  pomodoro n = newPomodoro();
  n.flush();
  EXPECT_EQ(dptest::readFile(fresh.file(kFile)), kDefaultBytes);
}

TEST(Prefs, SavedByteFormat) {
  dptest::ScopedLocalAppData env;
  pomodoro m;
  m.save();
  EXPECT_EQ(dptest::readFile(env.file(kFile)), kDefaultBytes);

  m.setSound("rain");
  m.setSoundVolume(0.35);
  m.saveXY(-5, 7);
  m.setToastHold(true, 4294967295);
  EXPECT_EQ(dptest::readFile(env.file(kFile)),
            R"({"workMin":25,"breakMin":5,"autoFocus":true,"liftOnBreak":true,"muteToasts":true,"sound":"rain",)"
            R"("soundVolume":0.35,"x":-5,"y":7,"haveXY":true,"cardW":300,"cardH":330,"toastHeld":true,)"
            R"("toastOrig":4294967295,"hotkeyStartPause":true,"hotkeyDim":true,"dimStrength":67,"longBreakEvery":0,"longBreakMin":15,"setDone":0,"setDay":0,)"
            R"("closeToTray":false,"chimeOn":true,"chimeVolume":0.3,"goalMin":0,"pauseOnLock":true,"idleMin":0,"startInTray":false,)"
    R"("hotkeyStartPauseKeys":"Ctrl+Alt+Space","hotkeyDimKeys":"Ctrl+Alt+D"})");
}

TEST(Prefs, VolumeIsWrittenInItsShortestForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {1, "1"}, {0.35, "0.35"}, {0, "0"}, {0.1 + 0.2, "0.30000000000000004"},
               {1e-7, "1e-7"}, {1.5e-10, "1.5e-10"}, {0.000001, "0.000001"}, {1e21, "1e+21"}, {123456, "123456"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatVolume(c.v), c.text);
    prefs p;
    ASSERT_TRUE(decodePrefs(std::string("{\"soundVolume\":") + c.text + "}", p));
    EXPECT_EQ(p.soundVolume, c.v);  // reads back to the same double
  }
  prefs p;
  std::string out = "kept";
  p.soundVolume = std::nan("");
  EXPECT_FALSE(encodePrefs(p, out));
  EXPECT_EQ(out, "kept");
}

TEST(Prefs, SaveThenLoadRoundTripsAndDropsUnknownMembers) {
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file(kFile), R"({"workMin":33,"theme":"dark","autoFocus":true})");
  {
    pomodoro m = newPomodoro();
    EXPECT_TRUE(m.needsAutoFit());
    m.setBreak(12);
    m.setLiftOnBreak(true);
    m.setSound("stream");
    m.setSoundVolume(0.8);
    m.saveXY(100, -200);
    m.setToastHold(true, 0);
  }
  EXPECT_EQ(dptest::readFile(env.file(kFile)).find("theme"), std::string::npos);
  pomodoro m = newPomodoro();
  EXPECT_EQ(loadedFrom(m), (Loaded{33, 12, true, true, false, "stream", 0.8, 100, -200, true, 300, 330, true, true, 0}));
  // The first save stored the card size, so the next start does not fit it anew.
  EXPECT_FALSE(m.needsAutoFit());
}

TEST(Prefs, SaveLeavesNoTemporaryFile) {
  dptest::ScopedLocalAppData env;
  pomodoro m;
  m.setWork(30);
  m.setWork(31);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(env.dir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{kFile});
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(env.file(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST(Prefs, RenameReplacesAnExistingFile) {
  // The atomic write relies on a rename that replaces its target, also on
  // Windows; prove it before trusting writeFileAtomic's result below.
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file("a"), "new");
  dptest::writeFile(env.file("b"), "old contents");
  auto utf8 = [&](const char* name) { return dptest::ScopedLocalAppData::utf8(env.file(name)); };
  EXPECT_EQ(replaceFile(utf8("a"), utf8("b")), 0);
  EXPECT_EQ(dptest::readFile(env.file("b")), "new");
  EXPECT_FALSE(fs::exists(env.file("a")));

  auto path = dptest::ScopedLocalAppData::utf8(env.file(kFile));
  dptest::writeFile(env.file(kFile), std::string(1000, 'x'));
  EXPECT_TRUE(writeFileAtomic(path, "{}"));
  EXPECT_EQ(dptest::readFile(env.file(kFile)), "{}");
  EXPECT_FALSE(fs::exists(env.file(std::string(kFile) + ".tmp")));
}

// --- failing and killing the file steps --------------------------------------

constexpr FileStep kSaveSteps[] = {FileStep::openTmp, FileStep::write, FileStep::flush, FileStep::close,
                                   FileStep::rename};

// The test seam's other end: records each step and refuses the chosen one a
// given number of times.
std::mutex gStepsMu;
std::vector<FileStep> gSteps;
std::atomic<int> gRefuseStep{-1};
std::atomic<int> gRefusals{0};

bool recordingHook(FileStep s) {
  {
    std::lock_guard<std::mutex> lk(gStepsMu);
    gSteps.push_back(s);
  }
  if (static_cast<int>(s) == gRefuseStep.load() && gRefusals.load() > 0) {
    --gRefusals;
    return false;
  }
  return true;
}

class StepHook {
 public:
  explicit StepHook(int refuseStep = -1, int times = 0) {
    gSteps.clear();
    gRefuseStep = refuseStep;
    gRefusals = times;
    fileStepHook = &recordingHook;
  }
  ~StepHook() { fileStepHook = nullptr; }
  StepHook(const StepHook&) = delete;
  StepHook& operator=(const StepHook&) = delete;
  std::vector<FileStep> steps() {
    std::lock_guard<std::mutex> lk(gStepsMu);
    return gSteps;
  }
  long count(FileStep s) {
    auto v = steps();
    return std::count(v.begin(), v.end(), s);
  }
};

std::size_t failedSaveLines(const dptest::ScopedLocalAppData& env) {
  std::string log = dptest::readFile(env.file("duskpane.log"));
  std::size_t n = 0;
  for (std::size_t at = 0; (at = log.find("saving preferences failed: ", at)) != std::string::npos; ++at) ++n;
  return n;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Prefs, SaveWritesFlushesAndRenames) {
  dptest::ScopedLocalAppData env;
  StepHook hook;
  pomodoro m;
  m.save();
  EXPECT_EQ(hook.steps(), std::vector<FileStep>(std::begin(kSaveSteps), std::end(kSaveSteps)));
  EXPECT_EQ(dptest::readFile(env.file(kFile)), kDefaultBytes);
}

// Whatever step of a save fails (a full disk, a read-only folder, a scanner
// holding the file), the file keeps its old bytes, no temporary file stays
// and one log line tells of it; the next save that can write, does.
TEST(Prefs, FailedSaveKeepsTheOldFile) {
  const std::string old = R"({"workMin":40,"toastHeld":true,"toastOrig":1})";
  dptest::ScopedLocalAppData env;
  for (FileStep step : kSaveSteps) {
    SCOPED_TRACE(fileStepName(step));
    dptest::writeFile(env.file(kFile), old);
    pomodoro m = newPomodoro();
    std::size_t linesBefore = failedSaveLines(env);
    {
      StepHook hook(static_cast<int>(step), 1000);
      m.setWork(50);
      // A refused rename is tried again a few times before the save gives up.
      EXPECT_EQ(hook.count(step), step == FileStep::rename ? 10 : 1);
    }
    EXPECT_EQ(dptest::readFile(env.file(kFile)), old);
    EXPECT_EQ(failedSaveLines(env), linesBefore + 1);
    std::vector<std::string> want{kFile, "duskpane.log"};
    EXPECT_EQ(namesIn(env.dir()), want);
    m.save();
    prefs p;
    ASSERT_TRUE(decodePrefs(dptest::readFile(env.file(kFile)), p));
    EXPECT_EQ(p.workMin, 50);
    EXPECT_TRUE(p.toastHeld);
    EXPECT_EQ(failedSaveLines(env), linesBefore + 1);
  }
}

TEST(Prefs, RenameRefusedForAMomentStillSaves) {
  dptest::ScopedLocalAppData env;
  StepHook hook(static_cast<int>(FileStep::rename), 3);
  pomodoro m;
  m.setWork(44);
  EXPECT_EQ(hook.count(FileStep::rename), 4);
  prefs p;
  ASSERT_TRUE(decodePrefs(dptest::readFile(env.file(kFile)), p));
  EXPECT_EQ(p.workMin, 44);
  EXPECT_EQ(namesIn(env.dir()), std::vector<std::string>{kFile});  // no temporary file, no log line
}

TEST(Prefs, SaveNeverWritesInPlace) {
  dptest::ScopedLocalAppData env;
  const std::string old = R"({"workMin":40})";
  auto path = dptest::ScopedLocalAppData::utf8(env.file(kFile));
  auto tmp = env.file(std::string(kFile) + ".tmp");
  // The temporary name is taken by something that is not ours: it stays, and
  // so does the old file.
  dptest::writeFile(env.file(kFile), old);
  fs::create_directory(tmp);
  std::string why;
  EXPECT_FALSE(writeFileAtomic(path, "new", &why));
  EXPECT_EQ(why.rfind("open failed", 0), 0u) << why;
  EXPECT_EQ(dptest::readFile(env.file(kFile)), old);
  EXPECT_TRUE(fs::is_directory(tmp));
  fs::remove(tmp);

  // The rename fails for good (a folder holds the name): the temporary file goes.
  fs::remove(env.file(kFile));
  fs::create_directories(env.file(kFile) / "inside");
  EXPECT_FALSE(writeFileAtomic(path, "lost", &why));
  EXPECT_EQ(why.rfind("rename failed", 0), 0u) << why;
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(fs::is_directory(env.file(kFile) / "inside"));
}

// --- reading -------------------------------------------------------------------

TEST(Prefs, ReadIsCappedAtOneMebibyte) {
  dptest::ScopedLocalAppData env;
  const std::string body = R"({"workMin":40})";
  struct Case {
    std::size_t size;
    bool taken;
  } cases[] = {{kMaxPrefsBytes, true}, {kMaxPrefsBytes + 1, false}, {3 * kMaxPrefsBytes, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    dptest::writeFile(env.file(kFile), body + std::string(c.size - body.size(), ' '));
    pomodoro m;
    m.load();
    EXPECT_EQ(m.workMin, c.taken ? 40 : 25);
    EXPECT_EQ(fs::file_size(env.file(kFile)), c.size);  // left alone
  }
  std::string out = "kept";
  EXPECT_EQ(readAtMost(dptest::ScopedLocalAppData::utf8(env.file(kFile)), kMaxPrefsBytes, out), ReadStatus::tooLarge);
  EXPECT_EQ(out, "kept");
}

// The program loads its file in a static initialiser, before main: a file of
// hundreds of megabytes must leave the defaults there, not end the process.
TEST(PrefsChild, StartsWithDefaults) {
  if (!dptest::getEnv("DP_PREFS_CHILD")) GTEST_SKIP() << "run by OversizedFileAtStartLeavesDefaults";
  Loaded defaults;
  EXPECT_EQ(loadedFrom(pomo), defaults);
}

TEST(Prefs, OversizedFileAtStartLeavesDefaults) {
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file(kFile), R"({"workMin":40})");
  fs::resize_file(env.file(kFile), std::uintmax_t{600} << 20);  // sparse: cheap to make
  dptest::SelfChild child("PrefsChild.StartsWithDefaults", "DP_PREFS_CHILD", "1");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(fs::file_size(env.file(kFile)), std::uintmax_t{600} << 20);
}

TEST(Prefs, FileHeldForAMomentIsReadAgain) {
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file(kFile), R"({"workMin":40})");
  struct Case {
    const char* name;
    int refusals;
    std::int64_t workMin;
    long opens;
  } cases[] = {
      {"free", 0, 40, 1},
      {"held for a moment", 3, 40, 4},
      {"held throughout", 1000, 25, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepHook hook(static_cast<int>(FileStep::openRead), c.refusals);
    pomodoro m;
    m.load();
    EXPECT_EQ(m.workMin, c.workMin);
    EXPECT_EQ(hook.count(FileStep::openRead), c.opens);
  }
  // A missing file is not waited for.
  fs::remove(env.file(kFile));
  StepHook hook;
  pomodoro m;
  m.load();
  EXPECT_EQ(hook.count(FileStep::openRead), 1);
}

#ifdef _WIN32
// The real thing: another program opened the file without sharing it.
TEST(Prefs, SharingViolationIsWaitedOut) {
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file(kFile), R"({"workMin":40})");
  HANDLE h = CreateFileW(env.file(kFile).wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string probe;
  ASSERT_EQ(readAtMost(dptest::ScopedLocalAppData::utf8(env.file(kFile)), kMaxPrefsBytes, probe),
            ReadStatus::cannotOpen);
  StepHook hook;  // only to see the first open refused
  std::thread release([h, &hook] {
    while (hook.count(FileStep::openRead) < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CloseHandle(h);
  });
  pomodoro m;
  m.load();
  release.join();
  EXPECT_EQ(m.workMin, 40);
  EXPECT_GE(hook.count(FileStep::openRead), 2);
}

// A holder that does not share deletion blocks the replace; the save waits
// for it a little rather than fail.
TEST(Prefs, ReplaceWaitsForAHolderToLetGo) {
  dptest::ScopedLocalAppData env;
  dptest::writeFile(env.file(kFile), R"({"workMin":40})");
  HANDLE h = CreateFileW(env.file(kFile).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  StepHook hook;
  std::thread release([h, &hook] {
    while (hook.count(FileStep::rename) < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CloseHandle(h);
  });
  pomodoro m;
  m.setWork(44);
  release.join();
  EXPECT_GE(hook.count(FileStep::rename), 2);
  prefs p;
  ASSERT_TRUE(decodePrefs(dptest::readFile(env.file(kFile)), p));
  EXPECT_EQ(p.workMin, 44);
  EXPECT_EQ(namesIn(env.dir()), std::vector<std::string>{kFile});
}
#endif

TEST(Prefs, ConcurrentSavesNeverLeaveOlderValues) {
  dptest::ScopedLocalAppData env;
  pomodoro m;
  constexpr int kThreads = 8, kCalls = 4;
#ifdef _WIN32
  constexpr int kBursts = 8;  // every save is a create and a rename under Wine
#else
  constexpr int kBursts = 60;
#endif
  // Many short bursts: an out-of-order save shows at the end of a burst, when
  // the last writer may hold an older copy than the model's.
  for (int burst = 0; burst < kBursts; ++burst) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&m, &go, t, burst] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kCalls; ++i) {
          int v = (burst * kThreads + t) * kCalls + i;
          switch ((t + i) % 4) {
            case 0: m.setWork(1 + v % 180); break;
            case 1: m.saveXY(t, v); break;
            case 2: m.setSoundVolume((v % 1000) / 1000.0); break;
            case 3: m.saveCardSize(260 + v % 400, 150 + v % 500); break;
          }
        }
      });
    }
    go = true;
    for (auto& th : threads) th.join();
    prefs onDisk;
    ASSERT_TRUE(decodePrefs(dptest::readFile(env.file(kFile)), onDisk));
    ASSERT_EQ(onDisk.workMin, m.workMin) << "burst " << burst;
    ASSERT_EQ(onDisk.x, m.x) << "burst " << burst;
    ASSERT_EQ(onDisk.y, m.y) << "burst " << burst;
    ASSERT_EQ(onDisk.soundVolume, m.soundVolume) << "burst " << burst;
    ASSERT_EQ(onDisk.cardW, m.cardW) << "burst " << burst;
    ASSERT_EQ(onDisk.cardH, m.cardH) << "burst " << burst;
  }
}

// --- killed while saving --------------------------------------------------------

// The child's end: saves records of one shape (x == workMin == -y) until it
// is killed, from outside at a random moment or by itself just before the
// chosen file step ("<step> <n>": at the step's n-th time).
std::atomic<int> gKillStep{-1};
std::atomic<int> gKillCountdown{0};

bool killingHook(FileStep s) {
  if (static_cast<int>(s) == gKillStep.load() && --gKillCountdown == 0) dptest::killSelf();
  return true;
}

TEST(PrefsChild, SavesUntilKilled) {
  auto mode = dptest::getEnv("DP_PREFS_KILL");
  if (!mode) GTEST_SKIP() << "run by KilledWhileSavingLeavesACompleteFile";
  if (*mode != "random") {
    std::istringstream in(*mode);
    int step = -1, n = 0;
    in >> step >> n;
    gKillStep = step;
    gKillCountdown = n;
    fileStepHook = &killingHook;
  }
  pomodoro m;
  for (std::int64_t i = 1;; ++i) {
    {
      std::lock_guard<std::mutex> lk(m.mu);
      m.workMin = i;
      m.x = i;
      m.y = -i;
    }
    m.save();
    if (i == 1) dptest::writeFile(dptest::getEnv("DP_PREFS_STARTED").value(), "");
  }
}

// A process killed at any moment of a save (at each file step, and at random
// moments) leaves the old or the new file, never a part of one; the next good
// save leaves no temporary file behind.
TEST(Prefs, KilledWhileSavingLeavesACompleteFile) {
  dptest::ScopedLocalAppData env;
  const fs::path tmp = env.file(std::string(kFile) + ".tmp");
  // The started flag lies outside the folder the tests list.
  const fs::path started = env.dir().parent_path() / (env.dir().filename().string() + "-started");
  dptest::setEnv("DP_PREFS_STARTED", dptest::ScopedLocalAppData::utf8(started));
  {
    pomodoro m;
    m.x = 25, m.y = -25;  // the same shape as the child's records
    m.save();
  }
  auto complete = [&](const std::string& when, const std::string& bytes) {
    SCOPED_TRACE(when);
    prefs p;
    ASSERT_TRUE(decodePrefs(bytes, p)) << bytes;
    EXPECT_EQ(p.x, p.workMin);
    EXPECT_EQ(p.y, -p.workMin);
    EXPECT_EQ(p.cardW, 300);
    std::string again;
    ASSERT_TRUE(encodePrefs(p, again));
    EXPECT_EQ(again, bytes);  // complete: every member, nothing more
  };
  auto afterKill = [&](const std::string& when) {
    complete(when + ", after the kill", dptest::readFile(env.file(kFile)));
    // The next start reads it whole, and its first save clears any leftover.
    pomodoro m = newPomodoro();
    EXPECT_EQ(m.x, m.workMin) << when;
    m.save();
    EXPECT_FALSE(fs::exists(tmp)) << when;
    complete(when + ", after the next save", dptest::readFile(env.file(kFile)));
  };

  for (FileStep step : kSaveSteps) {
    for (int n : {1, 3}) {
      std::string when = std::string("killed before ") + fileStepName(step) + " #" + std::to_string(n);
      dptest::SelfChild child("PrefsChild.SavesUntilKilled", "DP_PREFS_KILL",
                              std::to_string(static_cast<int>(step)) + " " + std::to_string(n));
      EXPECT_EQ(child.wait(), dptest::kKilledExit) << when;  // by its own hook, at that step
      afterKill(when);
      if (HasFatalFailure()) return;
    }
  }

  std::mt19937 rng(12345);
  constexpr int kRandomRounds = 12;
  for (int round = 0; round < kRandomRounds; ++round) {
    std::string when = "random round " + std::to_string(round);
    fs::remove(started);
    auto startedWithin = [&](std::chrono::seconds bound) {
      auto deadline = std::chrono::steady_clock::now() + bound;
      while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return fs::exists(started);
    };
    auto child = std::make_unique<dptest::SelfChild>("PrefsChild.SavesUntilKilled", "DP_PREFS_KILL", "random");
    if (!startedWithin(std::chrono::seconds(30))) {
      // Under Wine a process start has once stalled for good; one more try
      // tells such a stall from a child that cannot save at all.
      std::printf("%s: the child did not start in 30 s; starting another\n", when.c_str());
      child->kill();
      child->wait();
      child = std::make_unique<dptest::SelfChild>("PrefsChild.SavesUntilKilled", "DP_PREFS_KILL", "random");
    }
    ASSERT_TRUE(startedWithin(std::chrono::seconds(60))) << when;
    // A reader at any moment of the saves sees a whole record too.
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::microseconds(std::uniform_int_distribution<int>(200, 20000)(rng));
    while (std::chrono::steady_clock::now() < until) {
      std::string bytes;
      ReadStatus st = readAtMost(dptest::ScopedLocalAppData::utf8(env.file(kFile)), kMaxPrefsBytes, bytes);
      // Windows refuses an open for the moment of a replace; never a missing file.
      ASSERT_NE(st, ReadStatus::missing) << when;
      if (st == ReadStatus::ok) complete(when + ", while saving", bytes);
      if (HasFatalFailure()) return;
#ifdef _WIN32
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let the child's replace through
#endif
    }
    child->kill();
    child->wait();
    afterKill(when);
    if (HasFatalFailure()) return;
  }
  fs::remove(started);
}

// "Close hides to the notification icon": off unless the file says true;
// anything else keeps the default and the rest of the file counts.
TEST(Prefs, CloseToTrayFailsAlone) {
  struct Case {
    const char* members;
    bool want;
  } cases[] = {
      {R"("closeToTray":true)", true},   {R"("closeToTray":false)", false}, {R"("closeToTray":"yes")", false},
      {R"("closeToTray":1)", false},     {R"("closeToTray":null)", false},  {R"("CLOSETOTRAY":true)", true},
      {R"("dimStrength":80)", false},
  };
  dptest::ScopedLocalAppData env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    dptest::writeFile(env.file(kFile), std::string(R"({"workMin":50,)") + c.members + "}");
    pomodoro m;
    m.load();
    EXPECT_EQ(m.closeToTrayOn(), c.want);
    EXPECT_EQ(m.workMin, 50);
  }
  pomodoro m;
  m.load();
  m.setCloseToTray(true);
  const std::string bytes = dptest::readFile(env.file(kFile));
  EXPECT_NE(bytes.find(R"(,"closeToTray":true,)"), std::string::npos) << bytes;
  pomodoro again;
  again.load();
  EXPECT_TRUE(again.closeToTrayOn());
}

}  // namespace

// The shortcuts' combinations: text that reads as one is taken in its one
// written form; anything else keeps that shortcut's default and the rest of
// the file counts. Two shortcuts never end up on one combination.
TEST(Prefs, ShortcutCombinationsFailAlone) {
  const KeyCombo sp = *parseKeyCombo(kDefaultStartPauseKeys), dim = *parseKeyCombo(kDefaultDimKeys);
  struct Case {
    const char* members;
    const char* startPause;  // the combination held after loading
    const char* dim;
  } cases[] = {
      {R"("hotkeyStartPauseKeys":"shift + alt + p")", "Alt+Shift+P", kDefaultDimKeys.data()},
      {R"("HOTKEYDIMKEYS":"Win+F9")", kDefaultStartPauseKeys.data(), "Super+F9"},
      {R"("hotkeyDimKeys":"Shift+D")", kDefaultStartPauseKeys.data(), kDefaultDimKeys.data()},
      {R"("hotkeyDimKeys":"Ctrl+Alt+Nope","hotkeyStartPauseKeys":"Alt+1")", "Alt+1", kDefaultDimKeys.data()},
      {R"("hotkeyDimKeys":7,"hotkeyStartPauseKeys":null)", kDefaultStartPauseKeys.data(), kDefaultDimKeys.data()},
      {R"("hotkeyDimKeys":["Ctrl+Alt+X"],"dimStrength":80)", kDefaultStartPauseKeys.data(), kDefaultDimKeys.data()},
      {R"("hotkeyDimKeys":"Alt+X","hotkeyDimKeys":"")", kDefaultStartPauseKeys.data(), kDefaultDimKeys.data()},
      // The same combination twice: the second gives way, and where that is
      // the first one's choice, the first does too.
      {R"("hotkeyStartPauseKeys":"Alt+X","hotkeyDimKeys":"Alt+X")", "Alt+X", kDefaultDimKeys.data()},
      {R"("hotkeyStartPauseKeys":"Ctrl+Alt+D")", kDefaultStartPauseKeys.data(), kDefaultDimKeys.data()},
      {R"("hotkeyStartPauseKeys":"Ctrl+Alt+D","hotkeyDimKeys":"Ctrl+Alt+Space")", "Ctrl+Alt+D", "Ctrl+Alt+Space"},
  };
  dptest::ScopedLocalAppData env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    dptest::writeFile(env.file(kFile), std::string(R"({"workMin":50,)") + c.members + "}");
    pomodoro m;
    m.load();
    EXPECT_EQ(m.workMin, 50);
    EXPECT_EQ(keyComboText(m.featureSettings().startPauseKeys, SuperName::super), c.startPause);
    EXPECT_EQ(keyComboText(m.featureSettings().dimKeys, SuperName::super), c.dim);
  }

  pomodoro m;
  EXPECT_FALSE(m.setHotkeyDimKeys(sp)) << "Start / Pause has it";
  EXPECT_FALSE(m.setHotkeyStartPauseKeys(dim));
  EXPECT_FALSE(m.setHotkeyDimKeys(KeyCombo{kKeyModShift, 'D'})) << "no combination a shortcut may have";
  EXPECT_EQ(m.featureSettings().dimKeys, dim);
  ASSERT_TRUE(m.setHotkeyDimKeys(*parseKeyCombo("Alt+Shift+X")));
  prefs p;
  ASSERT_TRUE(decodePrefs(dptest::readFile(env.file(kFile)), p));
  EXPECT_EQ(p.hotkeyDimKeys, "Alt+Shift+X");
  EXPECT_EQ(p.hotkeyStartPauseKeys, kDefaultStartPauseKeys);
  pomodoro again;
  again.load();
  EXPECT_EQ(again.featureSettings().dimKeys, *parseKeyCombo("Alt+Shift+X"));
  // Swapped through a free combination, as the settings would do it.
  ASSERT_TRUE(again.setHotkeyStartPauseKeys(*parseKeyCombo("Ctrl+Alt+P")));
  ASSERT_TRUE(again.setHotkeyDimKeys(sp));
  EXPECT_EQ(again.featureSettings().dimKeys, sp);
}
