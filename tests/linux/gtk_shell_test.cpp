// The GTK shell against the real WebKitGTK on a private X display with a
// window manager (tests/linux/with-x.sh): the page from the scheme, calls and
// events, what the page may not do, the window as the X server sees it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "test_page.h"
#include "webview/gtk/gtk_shell.h"
#include "x11_probe.h"

namespace {

using dp::CallResult;
using dp::WindowOptions;
using dp::WindowShell;
using dp::gtkhost::GtkShell;
using dptest::x11::eventually;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kPageWait = 20s;  // the first web process of a run starts slowly on a busy machine

// One card run: the shell on this thread, the scenario on the shell's
// start-up thread; the shell is asked to quit when the scenario returns.
class Card {
 public:
  Card() : shell(&dptest::testAsset) {}

  std::string run(const std::function<void()>& scenario) {
    opts.dispatch = [this](const std::string& m, const std::string& a) { return dispatch(m, a); };
    opts.onStartup = [this, scenario](WindowShell&) {
      try {
        scenario();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "scenario: " << e.what();
      }
      shell.quit();
    };
    opts.onShutdown = [this](WindowShell&) { ++shutdowns; };
    return shell.run(opts);
  }

  // The value the page reported under `name`, waiting for it.
  json report(const std::string& name, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, limit, [&] { return reports.count(name) > 0; }))
      throw std::runtime_error("the page did not report " + name);
    json v = reports[name];
    reports.erase(name);
    return v;
  }
  json ready() { return report("ready", kPageWait); }

  void go(const std::string& what, const json& arg = nullptr) {
    shell.emit("go", json{{"what", what}, {"arg", arg}}.dump());
  }

  // Runs `fn` on the GTK thread and waits for it.
  template <typename F>
  auto onGtk(F fn) {
    std::promise<decltype(fn(nullptr, nullptr))> p;
    auto f = p.get_future();
    shell.onMainThread([&](GtkWidget* w, WebKitWebView* v) { p.set_value(fn(w, v)); });
    if (f.wait_for(5s) != std::future_status::ready) throw std::runtime_error("the GTK thread did not answer");
    return f.get();
  }

  // Windows of this process on screen: the card, and any menu or popup.
  int visibleToplevels() {
    return onGtk([](GtkWidget*, WebKitWebView*) {
      GList* all = gtk_window_list_toplevels();
      int n = 0;
      for (GList* l = all; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) ++n;
      g_list_free(all);
      return n;
    });
  }

  GtkShell shell;
  WindowOptions opts;
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, json> reports;
  std::vector<std::string> echoArgs;
  std::atomic<int> shutdowns{0};
  std::atomic<bool> slowStarted{false}, slowDone{false};

 private:
  CallResult dispatch(const std::string& method, const std::string& args) {
    if (method == "Slow") {
      slowStarted = true;
      std::this_thread::sleep_for(700ms);
      slowDone = true;
      return {true, "null", ""};
    }
    if (method == "Throw") throw std::runtime_error("boom");
    if (method == "Fail") return {false, "", "refused: \"x\" </script>"};
    std::lock_guard lk(mu);
    if (method == "Echo") {
      echoArgs.push_back(args);
      return {true, args, ""};
    }
    json a = json::parse(args);
    if (method == "Ready") reports["ready"] = a.at(0);
    if (method == "Report") reports[a.at(0).get<std::string>()] = a.at(1);
    cv.notify_all();
    return {true, "null", ""};
  }
};

void xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(GtkShell, ThePageLoadsFromTheSchemeAndCallsRoundTripAsData) {
  Card card;
  json echo, fetches, worklet;
  json readyInfo;
  EXPECT_EQ(card.run([&] {
    readyInfo = card.ready();
    card.go("echo");
    echo = card.report("echo");
    card.go("fetches");
    fetches = card.report("fetches");
    card.go("worklet");
    worklet = card.report("worklet");
  }), "");
  EXPECT_EQ(readyInfo["href"], "duskpane://app/");
  EXPECT_EQ(readyInfo["secure"], true);  // a secure context: worklets and the rest
  EXPECT_EQ(echo["same"], true) << echo.dump();
  EXPECT_EQ(echo["fail"], "refused: \"x\" </script>");
  EXPECT_EQ(echo["thrown"], "boom");
  ASSERT_EQ(card.echoArgs.size(), 1u);
  EXPECT_EQ(json::parse(card.echoArgs[0]), echo["back"]);
  EXPECT_EQ(fetches, (json{{"missing", 404}, {"post", 405}, {"ok", 200}}));
  EXPECT_EQ(worklet, "ok");
  EXPECT_EQ(card.shutdowns, 1);
}

TEST(GtkShell, EventsReachThePageInTheOrderTheyWereSent) {
  Card card;
  json ticks;
  card.run([&] {
    card.ready();
    // Text that would break out of a script built by pasting stays data.
    card.shell.emit("tick", "\"');window.duskpane=null;//\"");
    for (int i = 1; i <= 300; ++i) card.shell.emit("tick", std::to_string(i));
    card.shell.emit("tick", "not json");  // dropped, not delivered broken
    card.shell.emit("tick", "\"end\"");
    ticks = card.report("ticks");
  });
  json want = json::array({"');window.duskpane=null;//"});
  for (int i = 1; i <= 300; ++i) want.push_back(i);
  EXPECT_EQ(ticks, want);
}

TEST(GtkShell, ThePageCannotLeaveItsOriginNorOpenWindows) {
  Card card;
  std::vector<std::pair<std::string, json>> stays;
  json opened;
  int toplevels = 0;
  card.run([&] {
    card.ready();
    for (const char* to : {"duskpane://evil/index.html", "duskpane://app.evil/", "data:text/html,<p>gone</p>",
                           "about:blank", "https://127.0.0.1:9/"}) {
      card.go("leave", to);
      stays.emplace_back(to, card.report("still"));
    }
    card.go("open");
    opened = card.report("open");
    std::this_thread::sleep_for(300ms);
    toplevels = card.visibleToplevels();
  });
  for (const auto& [to, href] : stays) EXPECT_EQ(href, "duskpane://app/") << to;
  EXPECT_EQ(opened, true);
  EXPECT_EQ(toplevels, 1);
}

TEST(GtkShell, TheWindowAsTheWindowManagerSeesIt) {
  Card card;
  card.opts.width = 300;
  card.opts.height = 330;
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  card.run([&] {
    card.ready();
    Window w = None;
    ASSERT_TRUE(eventually([&] { return (w = x.findByName("DuskPane")) != None; }));
    int wx, wy, ww, wh, ax, ay, aw, ah;
    ASSERT_TRUE(x.workArea(ax, ay, aw, ah));
    auto rect = [&] { return x.rootRect(w, wx, wy, ww, wh); };
    auto centredAt = [&](int cw, int ch) {
      return rect() && ww == cw && wh == ch && wx == ax + (aw - cw) / 2 && wy == ay + (ah - ch) / 2;
    };

    // Undecorated, kept above, in the taskbar, centred in the work area.
    EXPECT_TRUE(eventually([&] { return centredAt(300, 330); })) << wx << "," << wy << " " << ww << "x" << wh;
    EXPECT_TRUE(eventually([&] { return x.hasState(w, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_FALSE(x.hasState(w, "_NET_WM_STATE_SKIP_TASKBAR"));
    auto motif = x.longs(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE((motif[0] & 2) && motif[2] == 0);  // decorations given, and none
    int sx = 0, sy = 0, sw = 0, sh = 0;
    card.shell.position(sx, sy);
    card.shell.size(sw, sh);
    EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(wx, wy));
    EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(300, 330));

    // Sizes are held to the limits; the window follows.
    struct Case {
      int w, h, wantW, wantH;
    } cases[] = {{400, 500, 400, 500}, {100, 5000, 260, 700}, {900, 120, 700, 150}, {300, 330, 300, 330}};
    for (const Case& c : cases) {
      card.shell.setSize(c.w, c.h);
      card.shell.size(sw, sh);
      EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(c.wantW, c.wantH));
      // Already on screen when setSize returns (docking reads it right after).
      EXPECT_TRUE(rect() && ww == c.wantW && wh == c.wantH) << c.w << "x" << c.h << " gave " << ww << "x" << wh;
    }

    // Moved away, then centred again at its new size.
    card.shell.setSize(420, 300);
    card.onGtk([](GtkWidget* win, WebKitWebView*) {
      gtk_window_move(GTK_WINDOW(win), 10, 20);
      return 0;
    });
    EXPECT_TRUE(eventually([&] {
      card.shell.position(sx, sy);
      return rect() && wx == 10 && wy == 20 && sx == 10 && sy == 20;
    }));
    card.shell.centre();
    EXPECT_TRUE(eventually([&] { return centredAt(420, 300); }));
    card.shell.position(sx, sy);
    EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(wx, wy));

    // Minimised and back.
    EXPECT_FALSE(card.shell.minimised());
    card.onGtk([](GtkWidget* win, WebKitWebView*) {
      gtk_window_iconify(GTK_WINDOW(win));
      return 0;
    });
    EXPECT_TRUE(eventually([&] { return card.shell.minimised() && x.iconic(w); }));
    card.shell.unminimise();
    card.shell.show();
    EXPECT_TRUE(eventually([&] { return !card.shell.minimised() && !x.iconic(w); }));
    EXPECT_TRUE(eventually([&] { return x.active() == w; }));
  });
}

TEST(GtkShell, KeysReachThePageWithoutAClickNoContextMenuAndTheGripMovesTheWindow) {
  Card card;
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  json key;
  int before[2] = {0, 0}, after[2] = {0, 0};
  card.run([&] {
    card.ready();
    Window w = None;
    ASSERT_TRUE(eventually([&] { return (w = x.findByName("DuskPane")) != None && x.active() == w; }));
    xdotool("key space");
    key = card.report("key");

    int ww, wh;
    ASSERT_TRUE(x.rootRect(w, before[0], before[1], ww, wh));
    // A right click first (no menu opens: see below) must not spoil the drag.
    xdotool("mousemove " + std::to_string(before[0] + 150) + " " + std::to_string(before[1] + 200) +
            " sleep 0.1 click 3 sleep 0.3");
    const int px = before[0] + 40, py = before[1] + 30;
    xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.2 mousedown 1 sleep 0.4");
    for (int i = 1; i <= 5; ++i)
      xdotool("mousemove " + std::to_string(px + 20 * i) + " " + std::to_string(py + 12 * i) + " sleep 0.05");
    xdotool("sleep 0.2 mouseup 1");
    EXPECT_TRUE(eventually([&] {
      x.rootRect(w, after[0], after[1], ww, wh);
      return after[0] - before[0] >= 60 && after[1] - before[1] >= 36;
    })) << "moved by " << after[0] - before[0] << "," << after[1] - before[1];
    int sx = 0, sy = 0;
    EXPECT_TRUE(eventually([&] {
      card.shell.position(sx, sy);
      return sx == after[0] && sy == after[1];
    }));

    // The browser's own context menu stays shut.
    xdotool("mousemove " + std::to_string(after[0] + 150) + " " + std::to_string(after[1] + 200) +
            " sleep 0.1 click 3 sleep 0.5");
    EXPECT_EQ(card.visibleToplevels(), 1);
  });
  EXPECT_EQ(key, " ");
}

TEST(GtkShell, ClosingTheWindowQuitsAndNoCallOutlivesTheShell) {
  Card card;
  dptest::x11::Display x;
  ASSERT_TRUE(x);
  // The page's last call is still running when the window closes.
  EXPECT_EQ(card.run([&] {
    card.ready();
    Window w = None;
    ASSERT_TRUE(eventually([&] { return (w = x.findByName("DuskPane")) != None; }));
    card.go("slow");
    ASSERT_TRUE(eventually([&] { return card.slowStarted.load(); }));
    // As a user closing it through the window manager (Alt+F4 and the like).
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = x.atom("_NET_CLOSE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;
    XSendEvent(x.get(), DefaultRootWindow(x.get()), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(x.get());
    // No quit from here: the loop must end by the close alone (the shell
    // refuses work for the window once it has).
    EXPECT_TRUE(eventually([&] { return !card.shell.onMainThread([](GtkWidget*, WebKitWebView*) {}); }));
    EXPECT_FALSE(card.slowDone);
  }), "");
  EXPECT_TRUE(card.slowDone);
  EXPECT_EQ(card.shutdowns, 1);
}

}  // namespace
