#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "testenv.h"
#include "timer/pomodoro.h"
#include "timer/prefs.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace dp;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "duskpane-prefs.json";
constexpr const char* kDefaultBytes =
    R"({"workMin":25,"breakMin":5,"autoFocus":true,"liftOnBreak":true,"muteToasts":true,"sound":"none",)"
    R"("soundVolume":0.5,"x":0,"y":0,"haveXY":false,"cardW":300,"cardH":330,"toastHeld":false,"toastOrig":0,)"
    R"("hotkeyStartPause":true,"hotkeyDim":true,"dimStrength":67})";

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

TEST(Prefs, DeepNestingIsRefused) {
  prefs p;
  std::string shallow = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + ",\"workMin\":7}";
  ASSERT_TRUE(decodePrefs(shallow, p));
  EXPECT_EQ(p.workMin, 7);
  std::string deep = "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
  EXPECT_FALSE(decodePrefs(deep, p));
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
            R"("toastOrig":4294967295,"hotkeyStartPause":true,"hotkeyDim":true,"dimStrength":67})");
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
  std::error_code ec;
  fs::rename(env.file("a"), env.file("b"), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(dptest::readFile(env.file("b")), "new");
  EXPECT_FALSE(fs::exists(env.file("a")));

  auto path = dptest::ScopedLocalAppData::utf8(env.file(kFile));
  dptest::writeFile(env.file(kFile), std::string(1000, 'x'));
  writeFileAtomic(path, "{}");
  EXPECT_EQ(dptest::readFile(env.file(kFile)), "{}");
  EXPECT_FALSE(fs::exists(env.file(std::string(kFile) + ".tmp")));
}

TEST(Prefs, AtomicWriteFallsBackToWritingInPlace) {
  dptest::ScopedLocalAppData env;
  auto path = dptest::ScopedLocalAppData::utf8(env.file(kFile));
  // The temporary file cannot be created: the bytes go straight to the file.
  fs::create_directory(env.file(std::string(kFile) + ".tmp"));
  writeFileAtomic(path, "direct");
  EXPECT_EQ(dptest::readFile(env.file(kFile)), "direct");
  fs::remove(env.file(std::string(kFile) + ".tmp"));

  // The rename fails (a folder holds the name): the temporary file goes away.
  fs::remove(env.file(kFile));
  fs::create_directories(env.file(kFile) / "inside");
  writeFileAtomic(path, "lost");
  EXPECT_FALSE(fs::exists(env.file(std::string(kFile) + ".tmp")));
  EXPECT_TRUE(fs::is_directory(env.file(kFile)));
}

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

#ifndef _WIN32
// A process killed at any moment of a save leaves the old or the new file,
// never a part of one.
TEST(Prefs, KilledWhileSavingLeavesACompleteFile) {
  dptest::ScopedLocalAppData env;
  {
    pomodoro m;
    m.x = 25, m.y = -25;  // the same shape as the child's records
    m.save();
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pomodoro m;
      for (std::int64_t i = 1;; ++i) {
        // Every record written keeps x == workMin == -y, so a mix of two
        // records shows up.
        {
          std::lock_guard<std::mutex> lk(m.mu);
          m.workMin = i;
          m.x = i;
          m.y = -i;
        }
        m.save();
      }
    }
    auto complete = [&](const char* when) {
      prefs p;
      std::string bytes = dptest::readFile(env.file(kFile));
      ASSERT_TRUE(decodePrefs(bytes, p)) << when << ", round " << round << ": " << bytes;
      EXPECT_EQ(p.x, p.workMin);
      EXPECT_EQ(p.y, -p.workMin);
      EXPECT_EQ(p.cardW, 300);
      std::string again;
      ASSERT_TRUE(encodePrefs(p, again));
      EXPECT_EQ(again, bytes);  // complete: every member, nothing more
    };
    // A reader at any moment of the saves sees a whole record too.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(
                                                        std::uniform_int_distribution<int>(200, 5000)(rng));
    while (std::chrono::steady_clock::now() < until) {
      complete("while saving");
      if (HasFatalFailure()) break;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (HasFatalFailure()) return;
    complete("after the kill");
    if (HasFatalFailure()) return;
  }
}
#endif

}  // namespace
