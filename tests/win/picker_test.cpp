/*
 * Checks the picker's window list and icon capture against real Win32 windows. One helper process
 * per PickerWindows suite owns windows whose titles start with the suite's tag, and byTitle picks
 * those out of listWindows' result. Icons come back as PNG data URLs: decode checks the prefix,
 * unbase64 turns the text into bytes, and stb_image turns the bytes into RGBA for comparison with
 * expectedRgba. The in-process tests register their own classes and window procedures, some of
 * which read or write file-scope globals, to pin down the order in which getWindowIcon asks for
 * icons and how long each ask may wait.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "win32/handles.h"
#include "picker/icons.h"
#include "picker/windowlist.h"
#include "tools/dp_pickerwin_icons.h"
#include "win/picker_helper.h"

using namespace dp;

namespace {

// Each alphabet character adds 6 bits to acc, and once 8 or more are held the top 8 come out as
// one byte; decoding stops at the first character outside the alphabet, so '=' padding ends it.
// Example "QQ==": 'Q' is 16, so after two characters acc is 16<<6|16 = 1040 with 12 bits, 4
// remain, and the byte is 1040>>4 = 65. Only the low bits of acc are ever read, so its left shifts
// may drop high bits harmlessly.
std::string unbase64(const std::string& s) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    auto k = kAlphabet.find(c);
    if (k == std::string::npos) break;
    acc = (acc << 6) | static_cast<std::uint32_t>(k);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// When decoding fails, rgba stays empty, so the size checks fail before any pixel is read.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
};

// Any text without the PNG data-URL prefix yields an empty Image; the 22 skipped characters are
// exactly that prefix. Requesting 4 channels makes rgba hold w*h*4 bytes whatever the PNG stored;
// n receives the file's own channel count and is not used.
Image decode(const std::string& url) {
  Image img;
  if (url.rfind("data:image/png;base64,", 0) != 0) return img;
  std::string png = unbase64(url.substr(22));
  int n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                            static_cast<int>(png.size()), &img.w, &img.h, &n, 4);
  if (px) {
    img.rgba.assign(px, px + static_cast<std::size_t>(img.w) * img.h * 4);
    stbi_image_free(px);
  }
  return img;
}

// What the page should see for an icon drawn from dpt::iconPattern.
std::vector<std::uint8_t> expectedRgba(int w, int h, bool alpha) {
  auto bgra = dpt::iconPattern(w, h, alpha);
  return bgraToRgba(bgra.data(), w, h);
}

// The process id keeps one run's windows apart from any other run's, and the suffix names the
// suite. Process 4242 with "L" gives "dpPick4242L".
std::string tagOf(const char* what) { return "dpPick" + std::to_string(GetCurrentProcessId()) + what; }

// Keeps only titles that begin with the tag and a space, keyed by the rest: "dpPick4242L plain"
// becomes "plain". A later duplicate title overwrites an earlier one.
std::map<std::string, WindowInfo> byTitle(const std::vector<WindowInfo>& list, const std::string& tag) {
  std::map<std::string, WindowInfo> m;
  for (const auto& w : list)
    if (w.title.rfind(tag + " ", 0) == 0) m[w.title.substr(tag.size() + 1)] = w;
  return m;
}

// Default handling only, so WM_GETICON answers with whatever icon WM_SETICON gave the window.
LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// One helper serves every PickerWindows test; its destructor sends "quit" after the last one. The
// static tag lets the helper's titles and byTitle agree.
class PickerWindows : public ::testing::Test {
 protected:
  // The constructor blocks until the helper prints "ready"; if the start fails, ready() is false
  // and each test stops at its first ASSERT.
  static void SetUpTestSuite() { helper = std::make_unique<dpt::PickerHelper>(tag); }
  static void TearDownTestSuite() { helper.reset(); }
  static inline const std::string tag = tagOf("L");
  static inline std::unique_ptr<dpt::PickerHelper> helper;
};

}  // namespace

TEST_F(PickerWindows, ListsOnlyWhatAPersonWouldKeep) {
  ASSERT_TRUE(helper->ready());
  // A window of this very process must never be offered.
  WNDCLASSEXW wc{sizeof(wc)};
  // The title carries the tag, so if listWindows offered this window, "ours" would appear in
  // titles and the comparison below would fail.
  wc.lpfnWndProc = plainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PickerTestOurs";
  RegisterClassExW(&wc);
  auto oursTitle = utf16ptr(tag + " ours");
  Window ours(CreateWindowExW(0, L"PickerTestOurs", reinterpret_cast<const wchar_t*>(oursTitle.ptr()),
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(ours);

  // The expected titles are in std::map key order (byte order), not in the list's own order, which
  // is checked further down.
  auto list = listWindows();
  auto mine = byTitle(list, tag);
  std::vector<std::string> titles;
  for (const auto& [t, w] : mine) titles.push_back(t);
  EXPECT_EQ(titles, (std::vector<std::string>{"hung", "icon 256", "icon 257", "icon answered", "icon class only",
                                              "icon mono", "icon none", "icon zero alpha", "owned app", "plain",
                                              "title <b>&amp;</b> \"q\" <script>x</script>", "title lone \xEF\xBF\xBDx",
                                              "title \xF0\x9F\x98\x80", "tool app"}));
  EXPECT_EQ(mine["plain"].id, std::to_string(helper->window("plain")));
  // These are looked up by id over the whole list rather than through byTitle, so they count as
  // absent only if no entry of any title has their handle.
  for (const char* skipped : {"untitled", "owned", "tool", "hidden", "progman"}) {
    std::string id = std::to_string(helper->window(skipped));
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == id; })) << skipped;
  }
  // The ordering ignores case via lower; entries with equal lowered titles may come in either
  // order, since is_sorted with a strict < allows ties.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const WindowInfo& a, const WindowInfo& b) { return lower(a.title) < lower(b.title); }));
  for (const auto& w : list) EXPECT_FALSE(w.title.empty());
}

TEST_F(PickerWindows, IconsOfAnotherProcess) {
  ASSERT_TRUE(helper->ready());
  // Wine 8 carries neither WM_GETICON nor the class icon across processes
  // (the send fails outright), so there every other program's entry shows
  // its letter. The same cases run in-process below.
  DWORD_PTR probe = 0;
  // A zero return means the send failed or timed out within 1000 ms; SMTO_ABORTIFHUNG makes it
  // return at once if the helper's thread already counts as hung.
  if (SendMessageTimeoutW(reinterpret_cast<HWND>(helper->window("plain")), WM_GETICON, ICON_SMALL2, 0, SMTO_ABORTIFHUNG,
                          1000, &probe) == 0) {
    auto mine = byTitle(listWindows(), tag);
    for (const auto& [t, w] : mine) EXPECT_EQ(w.icon, "") << t;
    GTEST_SKIP() << "this system gives no icons of other processes";
  }
  auto mine = byTitle(listWindows(), tag);
  // side is the expected width and height of the decoded PNG, and alpha says whether the pattern
  // keeps per-pixel alpha, which the first pixel's alpha byte (0 or 255) shows.
  struct Case {
    const char* title;
    int side;  // 0: no icon expected
    bool alpha;
  } cases[] = {
      {"plain", 16, true},    {"icon zero alpha", 16, false}, {"icon mono", 0, false},       {"icon 256", 256, true},
      {"icon 257", 0, false}, {"icon answered", 24, true},    {"icon class only", 16, true}, {"icon none", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(mine.count(c.title), 1u);
    const std::string& url = mine[c.title].icon;
    if (c.side == 0) {
      EXPECT_EQ(url, "");
      continue;
    }
    Image img = decode(url);
    // A failing ASSERT ends the whole test, and SCOPED_TRACE names the case; this also keeps
    // rgba[3] from being read from an empty image.
    ASSERT_EQ(img.w, c.side);
    ASSERT_EQ(img.h, c.side);
    EXPECT_TRUE(img.rgba == expectedRgba(c.side, c.side, c.alpha)) << "pixels differ";
    EXPECT_EQ(img.rgba[3], c.alpha ? 0 : 255);
  }
}

// Last in the suite: it leaves the helper's hung window hung until unhang.
TEST_F(PickerWindows, HungWindowCostsAtMostTwoWaits) {
  ASSERT_TRUE(helper->ready());
  // The helper replies "hung" once its window stops answering, so the timing below covers a window
  // that really is hung.
  ASSERT_EQ(helper->ask("hang"), "hung");
  auto t0 = std::chrono::steady_clock::now();
  auto mine = byTitle(listWindows(), tag);
  auto took = std::chrono::steady_clock::now() - t0;
  // A message the system does carry across processes: the wait is bounded.
  auto t1 = std::chrono::steady_clock::now();
  // Returns 0 when the window gives no answer within the function's own bound.
  auto answer = sendMessageTimeout(helper->window("hung"), WM_GETTEXTLENGTH, 0, 0);
  auto waited = std::chrono::steady_clock::now() - t1;
  // Unhung before any ASSERT below can end the test early and leave the window hung.
  EXPECT_EQ(helper->ask("unhang"), "unhung");
  ASSERT_EQ(mine.count("hung"), 1u);
  EXPECT_EQ(mine["hung"].icon, "");
  EXPECT_EQ(mine.count("plain"), 1u);
  EXPECT_EQ(answer, 0u);
  // Generous bounds: the real figures (one or two 200 ms waits) are the benchmark's.
  using std::chrono::milliseconds;
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(took).count(), 2000);
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(waited).count(), 2000);
}

namespace {
// A default-only procedure for the in-process classes below, where DefWindowProc answers
// WM_GETICON on the window's own thread.
LRESULT CALLBACK plainProc2(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
}  // namespace

// The same bound inside one process, where WM_GETICON does travel between
// threads: a window whose thread stopped pumping costs two bounded waits.
TEST(IconCapture, HungThreadCostsTwoBoundedWaits) {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = plainProc2;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"IconHungThread";
  RegisterClassExW(&wc);
  // Manual-reset events: made tells this thread the window exists with its icon set, and release
  // lets the owner thread go on, destroying the window on the thread that created it.
  KernelHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Icon icon(dpt::makeIcon(16, 16, dpt::IconKind::Alpha));
  HWND hung = nullptr;
  std::thread owner([&] {
    Window w(CreateWindowExW(0, L"IconHungThread", L"hung", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                             nullptr, nullptr));
    // Sent from the creating thread, this runs the procedure directly, so the icon is set without
    // any pumping.
    SendMessageW(w.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    hung = w.get();
    SetEvent(made.get());
    WaitForSingleObject(release.get(), INFINITE);  // no pumping meanwhile
  });
  WaitForSingleObject(made.get(), INFINITE);
  auto t0 = std::chrono::steady_clock::now();
  // Every WM_GETICON goes to a thread that is not pumping, so each send can only time out.
  hicon_t got = getWindowIcon(reinterpret_cast<hwnd_t>(hung));
  auto took = std::chrono::steady_clock::now() - t0;
  // Released only after the timing, and joined before icon goes out of scope, because the owner
  // thread uses it by reference.
  SetEvent(release.get());
  owner.join();
  EXPECT_EQ(got, 0u);  // no class icon to fall back on
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
}

// Both calls see the same desktop, so the sizes match as long as no window appears or vanishes
// between them.
TEST(PickerConcurrency, CallsOverlapSafely) {
  // listMu lets one enumeration run at a time; both callers still get a list.
  std::vector<WindowInfo> a, b;
  std::thread other([&] { a = listWindows(); });
  b = listWindows();
  other.join();
  EXPECT_EQ(a.size(), b.size());
}

TEST(IconCapture, EveryPathReleasesTheDcAndBothBitmaps) {
  struct Case {
    const char* name;
    int side;
    dpt::IconKind kind;
    bool converted;
  } cases[] = {
      {"alpha", 32, dpt::IconKind::Alpha, true},      {"zero alpha", 32, dpt::IconKind::ZeroAlpha, true},
      {"monochrome", 32, dpt::IconKind::Mono, false}, {"256", 256, dpt::IconKind::Alpha, true},
      {"257", 257, dpt::IconKind::Alpha, false},      {"1", 1, dpt::IconKind::Alpha, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Icon icon(dpt::makeIcon(c.side, c.side, c.kind));
    ASSERT_TRUE(icon);
    // Counted after the icon exists, so any difference is only what the conversion itself made and
    // kept, on the converting path and on the refusing path alike.
    long bitmaps = liveHandles(HandleKind::Bitmap), dcs = liveHandles(HandleKind::Dc);
    std::string url = iconToDataURL(reinterpret_cast<hicon_t>(icon.get()));
    EXPECT_EQ(liveHandles(HandleKind::Bitmap), bitmaps);
    EXPECT_EQ(liveHandles(HandleKind::Dc), dcs);
    EXPECT_EQ(!url.empty(), c.converted);
    if (c.converted) {
      Image img = decode(url);
      EXPECT_EQ(img.w, c.side);
      // ZeroAlpha is expected like a pattern without alpha: its pixels come through opaque.
      EXPECT_TRUE(img.rgba == expectedRgba(c.side, c.side, c.kind == dpt::IconKind::Alpha));
    }
  }
  EXPECT_EQ(iconToDataURL(0), "");
  EXPECT_EQ(iconToDataURL(0x5f5f0), "");  // not an icon: GetIconInfo refuses it
}

namespace {
// Read by smallOnlyProc at each call; WindowIconOrder sets it before creating that window.
HICON answerSmall = nullptr;
LRESULT CALLBACK smallOnlyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Only ICON_SMALL gets an icon; ICON_SMALL2 and ICON_BIG get 0, so getWindowIcon must fall
  // through to ICON_SMALL.
  if (m == WM_GETICON) return w == ICON_SMALL ? reinterpret_cast<LRESULT>(answerSmall) : 0;
  return DefWindowProcW(h, m, w, l);
}
// Answers no WM_GETICON at all, leaving the class's small icon as the only source.
LRESULT CALLBACK silentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETICON) return 0;
  return DefWindowProcW(h, m, w, l);
}
}  // namespace

namespace {
HICON distinctSmall2 = nullptr, distinctSmall = nullptr;
// Records each WM_GETICON size in the order asked; the test clears it just before each call so it
// holds only that call's messages.
std::vector<WPARAM> asked;
// Answers each size with an icon of its own, and notes what it was asked.
LRESULT CALLBACK bothSizesProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETICON) {
    asked.push_back(w);
    if (w == ICON_SMALL2) return reinterpret_cast<LRESULT>(distinctSmall2);
    if (w == ICON_SMALL) return reinterpret_cast<LRESULT>(distinctSmall);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}
}  // namespace

// The window's own small icon (ICON_SMALL2) wins over ICON_SMALL when it
// answers both with different icons; ICON_SMALL is asked only after.
TEST(IconCapture, SmallTwoIsAskedFirstAndWins) {
  Icon a(dpt::makeIcon(16, 16, dpt::IconKind::Alpha)), b(dpt::makeIcon(16, 16, dpt::IconKind::ZeroAlpha));
  distinctSmall2 = a.get();
  distinctSmall = b.get();
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = bothSizesProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"IconBothSizes";
  RegisterClassExW(&wc);
  Window w(CreateWindowExW(0, L"IconBothSizes", L"both sizes", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                           nullptr, nullptr));
  asked.clear();
  EXPECT_EQ(getWindowIcon(reinterpret_cast<hwnd_t>(w.get())), reinterpret_cast<hicon_t>(a.get()));
  // Once ICON_SMALL2 answers non-zero, getWindowIcon stops asking.
  EXPECT_EQ(asked, (std::vector<WPARAM>{ICON_SMALL2}));
  // The procedure reads this global on every message, so from now on ICON_SMALL2 answers 0.
  distinctSmall2 = nullptr;  // no ICON_SMALL2: then ICON_SMALL
  asked.clear();
  EXPECT_EQ(getWindowIcon(reinterpret_cast<hwnd_t>(w.get())), reinterpret_cast<hicon_t>(b.get()));
  EXPECT_EQ(asked, (std::vector<WPARAM>{ICON_SMALL2, ICON_SMALL}));
}

// Each message waits at most its own short bound. The window's thread starts
// answering well after two such bounds but long before a bound of seconds
// would run out, so only short bounds leave the capture without an icon.
TEST(IconCapture, EachMessageWaitsOnlyItsShortBound) {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = plainProc2;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"IconLateThread";
  RegisterClassExW(&wc);
  // go starts the owner's busy spell at about the moment getWindowIcon begins sending.
  KernelHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr)), go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Icon icon(dpt::makeIcon(16, 16, dpt::IconKind::Alpha));
  HWND late = nullptr;
  std::thread owner([&] {
    Window w(CreateWindowExW(0, L"IconLateThread", L"late", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                             nullptr, nullptr));
    SendMessageW(w.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    late = w.get();
    SetEvent(made.get());
    WaitForSingleObject(go.get(), INFINITE);
    // Not pumping for 1500 ms; then 300 rounds of pumping 10 ms apart (about 3 s), so a send with
    // a bound of seconds would be answered.
    Sleep(1500);  // busy, then answering again
    MSG m;
    for (int i = 0; i < 300; ++i) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(10);
    }
  });
  WaitForSingleObject(made.get(), INFINITE);
  SetEvent(go.get());
  hicon_t got = getWindowIcon(reinterpret_cast<hwnd_t>(late));
  owner.join();
  EXPECT_EQ(got, 0u) << "a message waited until the window answered: its bound is far above 200 ms";
}

TEST(IconCapture, WindowIconOrder) {
  Icon small2(dpt::makeIcon(16, 16, dpt::IconKind::Alpha)), small(dpt::makeIcon(16, 16, dpt::IconKind::Alpha)),
      cls(dpt::makeIcon(16, 16, dpt::IconKind::Alpha));
  answerSmall = small.get();
  // Registers a class with the given procedure and small class icon, then returns a window of it;
  // a null sm leaves the class without an icon.
  auto reg = [&](const wchar_t* name, WNDPROC proc, HICON sm) {
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    wc.hIconSm = sm;
    RegisterClassExW(&wc);
    return Window(
        CreateWindowExW(0, name, L"icon order", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr));
  };
  Window set = reg(L"IconOrderSet", plainProc, cls.get());
  // The default procedure hands this icon back for the small sizes, so for this window it must win
  // over the class icon cls.
  SendMessageW(set.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small2.get()));
  Window smallOnly = reg(L"IconOrderSmall", smallOnlyProc, cls.get());
  Window classOnly = reg(L"IconOrderClass", silentProc, cls.get());
  Window none = reg(L"IconOrderNone", silentProc, nullptr);

  auto icon = [](const Window& w) { return getWindowIcon(reinterpret_cast<hwnd_t>(w.get())); };
  EXPECT_EQ(icon(set), reinterpret_cast<hicon_t>(small2.get()));
  EXPECT_EQ(icon(smallOnly), reinterpret_cast<hicon_t>(small.get()));
  EXPECT_EQ(icon(classOnly), reinterpret_cast<hicon_t>(cls.get()));
  EXPECT_EQ(icon(none), 0u);
  // A null window makes the send fail at once, and the result is 0.
  EXPECT_EQ(sendMessageTimeout(0, WM_GETICON, ICON_SMALL, 0), 0u);  // no window: 0, never a hang
}
