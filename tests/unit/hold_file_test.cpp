// The hold file: what a run that dies while dimming leaves for the next start
// to put back, and the decision of which recorded windows that start lowers.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "dimming/hold_file.h"
#include "dimming/raised.h"
#include "testenv.h"

using namespace dp;

namespace {

const RaisedEntry kTerm{4194317, 4242, std::string("xterm\0XTerm", 11)};
const RaisedEntry kMail{0x10a2, 77, "MailWindow"};

}  // namespace

TEST(HoldFile, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  HoldRecord r;
  r.banners.push_back({"dunst", 1, 0});
  r.banners.push_back({"", -1, 0});
  r.raised = {kTerm, kMail};
  HoldRecord back;
  ASSERT_TRUE(decodeHold(encodeHold(r), back));
  EXPECT_EQ(back, r);
  ASSERT_TRUE(decodeHold("{}", back));
  EXPECT_TRUE(back.empty());

  back = r;
  for (const char* bad : {"", "[]", "{\"raised\":{}}", "{\"raised\":[{\"id\":-1,\"pid\":1,\"class\":\"x\"}]}",
                          "{\"raised\":[{\"id\":1,\"pid\":1}]}", "{\"banners\":[{\"place\":1,\"orig\":1,\"written\":0}]}",
                          "{\"banners\":[{\"place\":\"dunst\",\"orig\":1.5,\"written\":0}]}"}) {
    EXPECT_FALSE(decodeHold(bad, back)) << bad;
  }
  EXPECT_EQ(back, r);
}

// Only a window that is still the one recorded (same owner, same class) and
// still above is lowered: a reused id of another program's window, or one
// its own program left above, is not ours.
TEST(HoldFile, OnlyTheSameWindowStillAboveIsLowered) {
  struct Case {
    const char* name;
    std::optional<WindowNow> now;
    bool lowered;
  } cases[] = {
      {"still ours and above", WindowNow{kTerm.pid, kTerm.cls, true}, true},
      {"closed", std::nullopt, false},
      {"id reused by another process", WindowNow{kTerm.pid + 1, kTerm.cls, true}, false},
      {"id reused with another class", WindowNow{kTerm.pid, "xclock\0XClock", true}, false},
      {"no longer above", WindowNow{kTerm.pid, kTerm.cls, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> lowered;
    int n = lowerLeftovers(
        {kTerm}, [&](std::uint64_t id) { return id == kTerm.id ? c.now : std::nullopt; },
        [&](std::uint64_t id) { lowered.push_back(id); });
    EXPECT_EQ(n, c.lowered ? 1 : 0);
    EXPECT_EQ(lowered, c.lowered ? std::vector<std::uint64_t>{kTerm.id} : std::vector<std::uint64_t>{});
  }
}

// The record follows the raises: written before the first one, each window
// taken off as it is lowered, everything at a hide that keeps nothing; the
// banner holds beside it are never touched. At the next start what is left
// is lowered (as far as it still matches) and forgotten, with one log line.
TEST(HoldFile, RecordFollowsRaisesAndTheNextStartEmptiesIt) {
  dptest::ScopedLocalAppData env;
  holdFile().update([](HoldRecord& r) { r.banners.push_back({"xfce", 1, 0}); });
  recordRaising({kTerm});
  recordRaising({kTerm, kMail});
  EXPECT_EQ(holdFile().read().raised, (std::vector<RaisedEntry>{kTerm, kMail}));
  forgetRaised({static_cast<hwnd_t>(kTerm.id)});
  EXPECT_EQ(holdFile().read().raised, std::vector<RaisedEntry>{kMail});
  forgetRaised({}, true);
  EXPECT_TRUE(holdFile().read().raised.empty());
  EXPECT_EQ(holdFile().read().banners.size(), 1u);

  recordRaising({kTerm, kMail});
  std::vector<std::uint64_t> lowered;
  restoreStaleRaisedWith(
      holdFile(),
      [](std::uint64_t id) -> std::optional<WindowNow> {
        if (id == kMail.id) return WindowNow{kMail.pid, kMail.cls, true};
        return WindowNow{999, kTerm.cls, true};  // the id now belongs to another program
      },
      [&](std::uint64_t id) { lowered.push_back(id); });
  EXPECT_EQ(lowered, std::vector<std::uint64_t>{kMail.id});
  EXPECT_TRUE(holdFile().read().raised.empty());
  EXPECT_EQ(holdFile().read().banners.size(), 1u);
  EXPECT_NE(dptest::readFile(logPath()).find("lowered 1 of 2 window(s) a previous run left always-on-top"),
            std::string::npos);

  // Nothing recorded: nothing asked, nothing said.
  const std::string logBefore = dptest::readFile(logPath());
  restoreStaleRaisedWith(
      holdFile(), [](std::uint64_t) -> std::optional<WindowNow> { ADD_FAILURE(); return std::nullopt; },
      [](std::uint64_t) { ADD_FAILURE(); });
  EXPECT_EQ(dptest::readFile(logPath()), logBefore);
}
