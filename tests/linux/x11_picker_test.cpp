// The picker's list on X11 against openbox and real X clients (xterm,
// xclock, xeyes, xlogo), beside windows of the test's own that each show
// one of the filter's rules; icons read from _NET_WM_ICON.
// gtest first: Xlib defines macros (None, Bool) that its templates would trip on.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "pick_fixture.h"
#include "picker/icons.h"
#include "picker/icons_x11.h"
#include "picker/windowlist.h"

namespace {

using dp::x11::Connection;
using pick::WindowPlan;

const dp::WindowInfo* find(const std::vector<dp::WindowInfo>& list, Window w) {
  const std::string id = std::to_string(w);
  for (const auto& i : list)
    if (i.id == id) return &i;
  return nullptr;
}

std::string unbase64(const std::string& s) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    acc = (acc << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// R,G,B,A of a PNG data URL; empty when it is none.
std::vector<std::uint8_t> decode(const std::string& url, int& w, int& h) {
  if (url.rfind(dp::kPngDataPrefix, 0) != 0) return {};
  const std::string png = unbase64(url.substr(dp::kPngDataPrefix.size()));
  int n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                            static_cast<int>(png.size()), &w, &h, &n, 4);
  if (!px) return {};
  std::vector<std::uint8_t> out(px, px + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(px);
  return out;
}

// One image of a _NET_WM_ICON: its size, then every pixel the one colour.
void addImage(std::vector<unsigned long>& icon, unsigned long w, unsigned long h, unsigned long argb) {
  icon.push_back(w);
  icon.push_back(h);
  icon.insert(icon.end(), w * h, argb);
}

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c_);
    ASSERT_TRUE(pick::waitForManager(c_));
  }
  // Made, mapped and taken on by the window manager.
  Window make(const WindowPlan& s) {
    Window w = pick::makeWindow(c_, s);
    if (s.map && !s.overrideRedirect) {
      EXPECT_TRUE(pick::eventually([&] { return pick::listed(c_.get(), w); })) << s.title;
    }
    made_.push_back(w);
    return w;
  }
  void TearDown() override {
    for (Window w : made_) XDestroyWindow(c_.get(), w);
    XSync(c_.get(), False);
  }
  Connection c_;
  std::vector<Window> made_;
  const long otherPid_ = static_cast<long>(getppid());
};

TEST_F(PickerTest, ListsWhatAPersonWouldPickAndNothingElse) {
  // Real clients: Xt programs that name themselves only through WM_NAME,
  // and (xlogo) without any process id.
  pick::Client term({"xterm", "-T", "Pick xterm"}), clock({"xclock", "-title", "Pick xclock"}),
      eyes({"xeyes", "-title", "Pick xeyes"}), logo({"xlogo", "-title", "Pick xlogo"});
  std::map<std::string, Window> real;
  for (const char* t : {"Pick xterm", "Pick xclock", "Pick xeyes", "Pick xlogo"}) {
    real[t] = pick::waitForClient(c_.get(), t);
    ASSERT_NE(real[t], None) << t;
  }

  const Window plain = make({.title = "Pick plain", .pid = otherPid_});
  struct row {
    const char* why;
    WindowPlan plan;
    bool listed;
  };
  std::vector<row> rows = {
      {"a dialog that is nobody's transient", {.title = "Pick dialog", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_DIALOG"}}, true},
      {"the first type it knows decides", {.title = "Pick unknown-then-normal", .pid = otherPid_, .types = {"_X_UNKNOWN_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"}}, true},
      {"on every desktop", {.title = "Pick sticky", .pid = otherPid_, .desktop = 0xFFFFFFFFL}, true},
      {"a name in WM_NAME alone, Latin-1", {.title = "Pick caf\xE9", .latin1Name = true}, true},
      {"a dock", {.title = "Pick dock", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_DOCK"}}, false},
      {"the desktop", {.title = "Pick desktop", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_DESKTOP"}}, false},
      {"a splash", {.title = "Pick splash", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_SPLASH"}}, false},
      {"a menu", {.title = "Pick menu", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}}, false},
      {"a tooltip", {.title = "Pick tooltip", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_TOOLTIP"}}, false},
      {"a notification", {.title = "Pick note", .pid = otherPid_, .types = {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}}, false},
      {"an unknown type, then a dock", {.title = "Pick unknown-then-dock", .pid = otherPid_, .types = {"_X_UNKNOWN_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"}}, false},
      {"off the taskbar", {.title = "Pick skip", .pid = otherPid_, .states = {"_NET_WM_STATE_SKIP_TASKBAR"}}, false},
      {"untitled", {.pid = otherPid_}, false},
      {"this process's own", {.title = "Pick ours", .pid = static_cast<long>(getpid())}, false},
      {"this program's class", {.title = "Pick our class", .pid = otherPid_, .resClass = "DuskPaneSmoke"}, false},
      {"a transient of another window", {.title = "Pick transient", .pid = otherPid_, .transientFor = plain}, false},
      {"on another desktop", {.title = "Pick elsewhere", .pid = otherPid_, .desktop = 2}, false},
  };
  std::vector<Window> wins;
  for (const auto& r : rows) wins.push_back(make(r.plan));
  // Never mapped, and mapped then withdrawn: not the window manager's any more.
  const Window unmapped = make({.title = "Pick unmapped", .pid = otherPid_, .map = false});
  const Window withdrawn = make({.title = "Pick withdrawn", .pid = otherPid_});
  XWithdrawWindow(c_.get(), withdrawn, DefaultScreen(c_.get()));
  XSync(c_.get(), False);
  ASSERT_TRUE(pick::eventually([&] { return !pick::listed(c_.get(), withdrawn); }));
  // Minimised: hidden by the window manager, still the user's.
  const Window minimised = make({.title = "Pick minimised", .pid = otherPid_});
  XIconifyWindow(c_.get(), minimised, DefaultScreen(c_.get()));
  XSync(c_.get(), False);
  ASSERT_TRUE(pick::eventually([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(c_.get(), minimised, &a) && a.map_state != IsViewable;
  }));

  const auto list = dp::listWindows();
  for (const auto& [title, w] : real) {
    const dp::WindowInfo* i = find(list, w);
    ASSERT_NE(i, nullptr) << title;
    EXPECT_EQ(i->title, title);
  }
  ASSERT_NE(find(list, plain), nullptr);
  EXPECT_EQ(find(list, plain)->title, "Pick plain");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Ruled out by the filter, not by the window manager: it does list them.
    if (!rows[k].listed) {
      EXPECT_TRUE(pick::listed(c_.get(), wins[k])) << rows[k].why;
    }
    EXPECT_EQ(find(list, wins[k]) != nullptr, rows[k].listed) << rows[k].why;
  }
  ASSERT_NE(find(list, wins[3]), nullptr);
  EXPECT_EQ(find(list, wins[3])->title, "Pick caf\xC3\xA9");
  EXPECT_EQ(find(list, unmapped), nullptr);
  EXPECT_EQ(find(list, withdrawn), nullptr);
  EXPECT_NE(find(list, minimised), nullptr);

  // Sorted by folded title; every id is the decimal of a managed window.
  for (std::size_t k = 1; k < list.size(); ++k) {
    EXPECT_LE(dp::lower(list[k - 1].title), dp::lower(list[k].title));
  }
  for (const auto& i : list) {
    EXPECT_FALSE(i.title.empty());
    EXPECT_TRUE(pick::listed(c_.get(), static_cast<Window>(std::stoul(i.id)))) << i.id;
  }
}

TEST_F(PickerTest, AHungClientIsListedWithoutBeingAsked) {
  // A stopped client answers nothing; its properties live in the server.
  pick::Client eyes({"xeyes", "-title", "Pick stopped"});
  const Window w = pick::waitForClient(c_.get(), "Pick stopped");
  ASSERT_NE(w, None);
  pick::setIcon(c_, w, [] {
    std::vector<unsigned long> icon;
    addImage(icon, 32, 32, 0xFF00FF00ul);
    return icon;
  }());
  XSync(c_.get(), False);
  ASSERT_EQ(kill(eyes.pid(), SIGSTOP), 0);
  const auto list = dp::listWindows();
  kill(eyes.pid(), SIGCONT);
  const dp::WindowInfo* i = find(list, w);
  ASSERT_NE(i, nullptr);
  EXPECT_FALSE(i->icon.empty());
}

TEST_F(PickerTest, IconsComeFromTheImageNearest32ScaledTo32) {
  std::vector<unsigned long> sizes;
  addImage(sizes, 16, 16, 0xFFFF0000ul);  // red, 16 from 32
  addImage(sizes, 48, 48, 0xFF00FF00ul);  // green, 16 from 32 too: the larger wins
  addImage(sizes, 128, 128, 0xFF0000FFul);
  std::vector<unsigned long> huge;  // wholly there, but too large to draw
  addImage(huge, 300, 300, 0xFFFFFFFFul);
  std::vector<unsigned long> truncated = {1000, 1000, 0xFF00FF00ul, 0xFF00FF00ul};
  std::vector<unsigned long> zero = {0, 0, 0xFF00FF00ul};

  // A real client's window carries the icon the test puts on it: the
  // property is all that counts.
  pick::Client logo({"xlogo", "-title", "Pick icon xlogo"});
  const Window real = pick::waitForClient(c_.get(), "Pick icon xlogo");
  ASSERT_NE(real, None);
  std::vector<unsigned long> one;
  addImage(one, 64, 64, 0x80102030ul);
  pick::setIcon(c_, real, one);

  const Window several = make({.title = "Pick icon sizes", .pid = otherPid_, .icon = sizes});
  const Window tooBig = make({.title = "Pick icon huge", .pid = otherPid_, .icon = huge});

  const auto list = dp::listWindows();
  int w = 0, h = 0;
  ASSERT_NE(find(list, several), nullptr);
  auto px = decode(find(list, several)->icon, w, h);
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 32);
  for (std::size_t k = 0; k < px.size(); k += 4) {
    ASSERT_EQ((std::vector<int>{px[k], px[k + 1], px[k + 2], px[k + 3]}), (std::vector<int>{0, 255, 0, 255})) << k;
  }
  ASSERT_NE(find(list, real), nullptr);
  px = decode(find(list, real)->icon, w, h);
  ASSERT_EQ(w, 32);
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0x10, 0x20, 0x30, 0x80}));
  // Too large to draw: no icon, and the window is listed all the same.
  ASSERT_NE(find(list, tooBig), nullptr);
  EXPECT_EQ(find(list, tooBig)->icon, "");

  // openbox puts its own icon on a managed window whose property it cannot
  // read, so the malformed ones are read from windows it never manages.
  const Atom netWmIcon = c_.atom("_NET_WM_ICON");
  for (const auto& bad : {huge, truncated, zero, std::vector<unsigned long>{7}}) {
    const Window u = make({.title = "Pick icon unmanaged", .icon = bad, .map = false});
    EXPECT_EQ(dp::windowIconDataURL(c_.get(), u, netWmIcon), "") << bad.size();
  }
  const Window u = make({.title = "Pick icon unmanaged", .icon = sizes, .map = false});
  EXPECT_NE(dp::windowIconDataURL(c_.get(), u, netWmIcon), "");
  // A window gone is no icon either.
  const Window gone = pick::makeWindow(c_, {.title = "Pick icon gone", .icon = sizes, .map = false});
  XDestroyWindow(c_.get(), gone);
  dp::x11::ErrorTrap trap(c_.get());
  EXPECT_EQ(dp::windowIconDataURL(c_.get(), gone, netWmIcon), "");
  EXPECT_TRUE(trap.failed());
}

TEST_F(PickerTest, ListingsFromSeveralThreadsAtOnceAgree) {
  for (int k = 0; k < 6; ++k) make({.title = "Pick busy " + std::to_string(k), .pid = otherPid_});
  const auto first = dp::listWindows();
  std::vector<std::vector<dp::WindowInfo>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g] { g = dp::listWindows(); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    ASSERT_EQ(g.size(), first.size());
    for (const auto& i : first) {
      EXPECT_TRUE(std::any_of(g.begin(), g.end(), [&](const dp::WindowInfo& x) { return x.id == i.id; })) << i.title;
    }
  }
}

}  // namespace
