// The end-to-end host on Linux: a plain GTK window as the card (no web view),
// with the page's traffic carried as JSON lines over standard input and
// output (see protocol.h), as the Windows pipe host does. Sizes are logical
// pixels, positions X root coordinates; the window line reports the card's
// frame in root pixels with its X window id in "hwnd".
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/assets.h"
#include "base/log.h"
#include "shell/shell.h"
#include "webview/gtk_window.h"
#include "webview/pipe/line_channel.h"
#include "webview/pipe/pipe_calls.h"
#include "webview/pipe/protocol.h"
#include "webview/size_settle.h"
#include "webview/unix_single_instance.h"

namespace dp::pipe {

namespace {

// Calls still running when the window closes get this long to finish, so
// what they changed is in the model before shutdown saves it.
constexpr auto kCallGrace = std::chrono::seconds(2);
// One drag step never carries the card further than any desktop is wide.
constexpr double kMaxStep = 100000;
// How long a resize asked from a call waits for the window manager to apply it.
constexpr auto kResizeSettle = std::chrono::milliseconds(500);

std::string workingFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Work for the GTK thread; refused once the window is gone.
struct Gate {
  std::mutex mu;
  bool open = false;
};

struct Posted {
  std::shared_ptr<Gate> gate;
  std::function<void()> fn;
};

gboolean runPosted(gpointer data) {
  auto* p = static_cast<Posted*>(data);
  bool open;
  {
    std::lock_guard<std::mutex> lk(p->gate->mu);
    open = p->gate->open;
  }
  if (open) guarded("card task", p->fn);
  return G_SOURCE_REMOVE;
}

void dropPosted(gpointer data) { delete static_cast<Posted*>(data); }

class GtkPipeShell final : public WindowShell {
 public:
  ~GtkPipeShell() override { channel_.close(); }

  std::string run(const WindowOptions& opts) override;
  void quit() override;
  void size(int& w, int& h) override {
    w = w_.load();
    h = h_.load();
  }
  void setSize(int w, int h) override;
  void position(int& x, int& y) override {
    x = x_.load();
    y = y_.load();
  }
  bool minimised() override { return iconified_.load(); }
  void unminimise() override;
  void show() override;
  void hide() override;
  void centre() override;
  void emit(const std::string& event, const std::string& payloadJson) override {
    channel_.write(eventLine(event, payloadJson));
  }
  // End to end there is nobody to answer a dialog: the harness names the
  // path in DP_TEST_SAVE_PATH (unset or empty: cancelled).
  std::string chooseSavePath(const std::string&) override {
    const char* path = std::getenv("DP_TEST_SAVE_PATH");
    return path ? path : "";
  }

 private:
  bool post(std::function<void()> fn);
  void build();
  void clampSize(int& w, int& h) const;
  void applySize(int w, int h);
  void centreNow();
  void moveBy(double dx, double dy);
  void setGhost(bool on);
  void reportPlace();
  void onLine(const std::string& line);

  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  static gboolean onState(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static gboolean onMapChange(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onStop(gpointer self);

  WindowOptions opts_;
  LineChannel channel_;
  PipeCalls calls_{channel_};
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  GtkWidget* window_ = nullptr;  // GTK thread only
  std::atomic<int> w_{0}, h_{0};  // logical pixels
  std::atomic<int> x_{0}, y_{0};  // root pixels
  std::atomic<bool> iconified_{false};
  SizeSettle settle_;
  std::atomic<bool> quitAsked_{false};
  WindowPlace lastPlace_;  // GTK thread only
  bool managed_ = false;  // GTK thread only: the window manager has mapped (and placed) the card
};

bool GtkPipeShell::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lk(gate_->mu);
    if (!gate_->open) return false;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, &runPosted, new Posted{gate_, std::move(fn)}, &dropPosted);
  return true;
}

std::string GtkPipeShell::run(const WindowOptions& opts) {
  opts_ = opts;
  clampSize(opts_.width, opts_.height);
  // The harness may go at any time: a write then fails instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);

  unixhost::SingleInstance instance;
  if (!instance.acquire(opts_.singleInstanceId)) {
    if (!instance.handOver({}, workingFolder())) logf("single instance: the running card did not answer");
    return "";  // the running card has been told; this launch ends quietly
  }

  gdk_set_allowed_backends("x11");
  g_set_prgname("duskpane");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* d = std::getenv("DISPLAY");
    return std::string("cannot open the X display") + (d && *d ? std::string(" ") + d : std::string(" (DISPLAY is not set)"));
  }
  gdk_set_program_class("DuskPane");
  settle_.setUiThread();
  {
    std::lock_guard<std::mutex> lk(gate_->mu);
    gate_->open = true;
  }
  build();
  reportPlace();

  instance.listen([this](std::vector<std::string> args, std::string cwd) {
    if (!opts_.onSecondInstance || calls_.closing()) return;
    guarded("second instance", [&] { opts_.onSecondInstance(args, cwd); });
  });
  channel_.startReading([this](std::string line) { onLine(line); },
                        [this] { quit(); });  // no harness any more: as if the window were closed

  std::thread startup([this] {
    guarded("startup", [this] {
      if (opts_.onStartup) opts_.onStartup(*this);
    });
  });

  const guint sigInt = g_unix_signal_add(SIGINT, &GtkPipeShell::onStop, this);
  const guint sigTerm = g_unix_signal_add(SIGTERM, &GtkPipeShell::onStop, this);
  if (!quitAsked_.load()) gtk_main();
  g_source_remove(sigInt);
  g_source_remove(sigTerm);

  calls_.close();  // no call starts after this
  {
    std::lock_guard<std::mutex> lk(gate_->mu);
    gate_->open = false;
  }
  settle_.close();
  if (window_) {
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  instance.stop();
  startup.join();
  if (!calls_.wait(kCallGrace)) logf("pipe: %s", "a call is still running at shutdown");
  if (opts_.onShutdown) guarded("shutdown", [this] { opts_.onShutdown(*this); });
  // A worker still running uses this shell, the App and the program's
  // globals: none of them may go before it is done.
  calls_.wait(std::chrono::milliseconds(-1));
  channel_.close();
  return "";
}

void GtkPipeShell::build() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", opts_.darkTheme ? TRUE : FALSE,
               nullptr);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, opts_.title.c_str());
  gtk_window_set_icon_name(win, "duskpane");
  gtk_window_set_decorated(win, opts_.frameless ? FALSE : TRUE);
  gtk_window_set_keep_above(win, opts_.alwaysOnTop ? TRUE : FALSE);
  // On every workspace: a card left behind on another one could not be
  // reached while dimming (the overlay covers every workspace).
  gtk_window_stick(win);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_skip_taskbar_hint(win, FALSE);
  gtk_window_set_resizable(win, TRUE);

  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: rgb(" + std::to_string(opts_.bgR) + "," +
                           std::to_string(opts_.bgG) + "," + std::to_string(opts_.bgB) + "); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkPipeShell::onConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkPipeShell::onState), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkPipeShell::onMapChange), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(&GtkPipeShell::onMapChange), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkPipeShell::onDelete), this);

  w_.store(opts_.width);
  h_.store(opts_.height);
  applySize(opts_.width, opts_.height);
  centreNow();
  gtk_widget_realize(window_);
  if (!opts_.startHidden) {
    gtk_widget_show_all(window_);
    gtk_window_present(win);
  }
}

void GtkPipeShell::clampSize(int& w, int& h) const { gtkwin::clampSize(opts_, w, h); }

void GtkPipeShell::applySize(int w, int h) { gtkwin::applySize(window_, opts_, w, h); }

void GtkPipeShell::centreNow() {
  // Reported at once; the window's next report has the last word.
  int x = 0, y = 0;
  if (!gtkwin::centre(window_, w_.load(), h_.load(), x, y)) return;
  x_.store(x);
  y_.store(y);
}

void GtkPipeShell::moveBy(double dx, double dy) {
  if (!window_ || !std::isfinite(dx) || !std::isfinite(dy)) return;
  dx = std::clamp(dx, -kMaxStep, kMaxStep);
  dy = std::clamp(dy, -kMaxStep, kMaxStep);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_move(GTK_WINDOW(window_), x + static_cast<int>(std::lround(dx)), y + static_cast<int>(std::lround(dy)));
}

// An empty shape hides the window's pixels and lets clicks through, while
// its rectangle, stacking and title stay what the desktop sees.
void GtkPipeShell::setGhost(bool on) {
  if (!window_) return;
  if (on) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_shape_combine_region(window_, none);
    gtk_widget_input_shape_combine_region(window_, none);
    cairo_region_destroy(none);
  } else {
    gtk_widget_shape_combine_region(window_, nullptr);
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}

void GtkPipeShell::reportPlace() {
  if (!window_) return;
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  // Shown but not yet mapped by the window manager: the rectangle is not yet
  // where (or what size) the card will be.
  if (gtk_widget_get_mapped(window_) && !managed_) return;
  WindowPlace p;
  p.hwnd = static_cast<std::uint64_t>(gdk_x11_window_get_xid(gw));
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gw, &frame);
  const int scale = gtk_widget_get_scale_factor(window_);
  p.x = frame.x * scale;
  p.y = frame.y * scale;
  p.w = frame.width * scale;
  p.h = frame.height * scale;
  p.visible = gtk_widget_get_mapped(window_) != FALSE;
  p.iconic = iconified_.load();
  if (p == lastPlace_) return;
  lastPlace_ = p;
  channel_.write(windowLine(p));
}

gboolean GtkPipeShell::onConfigure(GtkWidget* w, GdkEventConfigure* e, gpointer self) {
  auto* s = static_cast<GtkPipeShell*>(self);
  const int scale = gtk_widget_get_scale_factor(w);
  int rx = e->x, ry = e->y;
  if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_get_root_origin(gw, &rx, &ry);
  s->x_.store(rx * scale);
  s->y_.store(ry * scale);
  if (!s->iconified_.load() && e->width > 0 && e->height > 0) {
    s->w_.store(e->width);
    s->h_.store(e->height);
  }
  s->settle_.seen(e->width, e->height);
  s->reportPlace();
  return FALSE;
}

gboolean GtkPipeShell::onState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* s = static_cast<GtkPipeShell*>(self);
  s->iconified_.store((e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  s->reportPlace();
  return FALSE;
}

gboolean GtkPipeShell::onMapChange(GtkWidget*, GdkEvent* e, gpointer self) {
  auto* s = static_cast<GtkPipeShell*>(self);
  if (e->type == GDK_MAP) s->managed_ = true;
  s->reportPlace();
  return FALSE;
}

// Closing the card (the window manager's close) ends the program.
gboolean GtkPipeShell::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkPipeShell*>(self)->quit();
  return TRUE;
}

// Ctrl+C in a terminal and a polite kill end the card as closing it does.
gboolean GtkPipeShell::onStop(gpointer self) {
  static_cast<GtkPipeShell*>(self)->quit();
  return G_SOURCE_CONTINUE;
}

void GtkPipeShell::quit() {
  quitAsked_.store(true);
  post([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkPipeShell::setSize(int w, int h) {
  clampSize(w, h);
  w_.store(w);
  h_.store(h);
  // Returns once the window has the size, as on Windows: the card is docked
  // by its rectangle right after.
  // (A minimised window may not report at all: nothing to wait for then.)
  if (post([this, w, h] { applySize(w, h); }) && !iconified_.load()) settle_.waitFor(w, h, kResizeSettle);
}

void GtkPipeShell::unminimise() {
  iconified_.store(false);
  post([this] {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  });
}

void GtkPipeShell::show() {
  post([this] {
    if (!window_) return;
    gtk_widget_show_all(window_);
    GdkWindow* gw = gtk_widget_get_window(window_);
    guint32 t = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), t);
  });
}

void GtkPipeShell::hide() {
  post([this] {
    if (window_) gtk_widget_hide(window_);
  });
}

void GtkPipeShell::centre() {
  post([this] { centreNow(); });
}

void GtkPipeShell::onLine(const std::string& line) {
  Inbound in = parseInbound(line);
  switch (in.kind) {
    case Inbound::Kind::Call:
      calls_.start(opts_, in.id, std::move(in.method), std::move(in.argsJson), false);
      break;
    case Inbound::Kind::Asset: {
      const Asset* a = findAsset(in.path);
      channel_.write(a ? assetLine(in.id, a->mime, a->body) : errorLine(in.id, "not found"));
      break;
    }
    case Inbound::Kind::Drag:
      post([this, dx = in.dx, dy = in.dy] { moveBy(dx, dy); });
      break;
    case Inbound::Kind::Ghost:
      post([this, on = in.ghost] { setGhost(on); });
      break;
    case Inbound::Kind::Invalid:
      if (in.hasId) {
        channel_.write(errorLine(in.id, in.error));
      } else {
        logf("pipe: ignored an input line: %s", in.error.c_str());
      }
      break;
  }
}

}  // namespace

}  // namespace dp::pipe

namespace dp {
std::unique_ptr<WindowShell> makeShell() { return std::make_unique<pipe::GtkPipeShell>(); }
}  // namespace dp
