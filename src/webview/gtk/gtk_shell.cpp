#include "webview/gtk/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/log.h"
#include "webview/gtk_window.h"
#include "webview/page_messages.h"
#include "webview/run_call.h"
#include "webview/gtk/runtime_js.h"
#include "webview/unix_single_instance.h"

namespace dp::gtkhost {

namespace {

constexpr auto kWorkerGrace = std::chrono::milliseconds(2000);
constexpr auto kWorkerWait = std::chrono::hours(1);
constexpr unsigned kPrimaryButton = 1;
// How long a resize asked from a call waits for the window manager to apply it.
constexpr auto kResizeSettle = std::chrono::milliseconds(500);
// Text drawn larger than this over the window's own scale grows the window.
constexpr double kTextScaleFrom = 1.05, kTextScaleMax = 3.0;

bool initGtk() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // X11 only: under a Wayland session the card runs through XWayland.
    gdk_set_allowed_backends("x11");
    // WM_CLASS "duskpane", "DuskPane": what the desktop entry names.
    g_set_prgname("duskpane");
    ok = gtk_init_check(nullptr, nullptr);
    if (ok) gdk_set_program_class("DuskPane");  // gtk_init sets one from the name
  });
  return ok;
}

// Ctrl+C in a terminal and a polite kill end the card as closing it does.
gboolean onStopSignal(gpointer self) {
  static_cast<GtkShell*>(self)->quit();
  return G_SOURCE_CONTINUE;
}

gboolean drainQueue(gpointer data) {
  (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
  return G_SOURCE_REMOVE;
}

void dropQueueRef(gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); }

// Milliseconds since this process started (the kernel's start time, on the
// boot clock it counts from), for the start-up steps in the log.
long long msSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  // Fields 3 to 21 after the name, then the start time (field 22).
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  if (!startTicks || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const long hz = ::sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000 - static_cast<long long>(startTicks * 1000 / hz);
}

void startStep(const char* what) { logf("gtk: start-up: %s at %lld ms", what, msSinceProcessStart()); }

std::string workingFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

// --- MainQueue -----------------------------------------------------------------

void MainQueue::open() {
  std::lock_guard lk(mu_);
  open_ = true;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(mu_);
    open_ = false;
    dropped.swap(work_);
  }
}

bool MainQueue::post(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  if (!open_) return false;
  work_.push_back(std::move(fn));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drainQueue, new std::shared_ptr<MainQueue>(shared_from_this()), dropQueueRef);
  }
  return true;
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(mu_);
    scheduled_ = false;
    batch.swap(work_);
  }
  for (auto& fn : batch) guarded("window task", fn);
}

void MainQueue::workerStarted() {
  std::lock_guard lk(mu_);
  ++workers_;
}

void MainQueue::workerDone() {
  {
    std::lock_guard lk(mu_);
    --workers_;
  }
  idle_.notify_all();
}

bool MainQueue::waitWorkers(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  return idle_.wait_for(lk, limit, [this] { return workers_ == 0; });
}

// --- GTK and WebKit callbacks ------------------------------------------------------

struct GtkShell::Signals {
  static void scheme(WebKitURISchemeRequest* req, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    guarded("page request", [&] {
      const char* uriC = webkit_uri_scheme_request_get_uri(req);
      const char* methodC = webkit_uri_scheme_request_get_http_method(req);
      const std::string uri = uriC ? uriC : "";
      const std::string method = methodC ? methodC : "GET";
      const Asset* asset = atOrigin(uri, kAppOrigin) && s->assets_ ? s->assets_(assetPathOf(uri, kAppOrigin)) : nullptr;
      int status = 200;
      const char* reason = "OK";
      std::string_view body, mime = "text/plain; charset=utf-8";
      if (!asset) {
        status = 404;
        reason = "Not Found";
      } else if (method != "GET" && method != "HEAD") {
        status = 405;
        reason = "Method Not Allowed";
      } else {
        body = asset->body;
        mime = asset->mime;
      }
      // The embedded bytes live as long as the program: no copy.
      GInputStream* in = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
      WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(body.size()));
      webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason);
      const std::string type(mime);
      webkit_uri_scheme_response_set_content_type(resp, type.c_str());
      webkit_uri_scheme_request_finish_with_response(req, resp);
      g_object_unref(resp);
      g_object_unref(in);
    });
  }

  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      logf("gtk: a new window refused");
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* a =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    WebKitURIRequest* r = a ? webkit_navigation_action_get_request(a) : nullptr;
    const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
    if (!uri || !atOrigin(uri, kAppOrigin)) {
      logf("gtk: navigation to another origin cancelled");
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    if (s->pageCalled_) return;
    if (e == WEBKIT_LOAD_COMMITTED) startStep("the page's first bytes");
    if (e == WEBKIT_LOAD_FINISHED) startStep("the page loaded");
  }

  static void processGone(WebKitWebView* view, WebKitWebProcessTerminationReason why, gpointer) {
    logf("gtk: the web process ended (%d); reloading the page", static_cast<int>(why));
    if (why != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
  }

  static void message(WebKitUserContentManager*, WebKitJavascriptResult* res, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    guarded("page message", [&] {
      JSCValue* v = webkit_javascript_result_get_js_value(res);
      if (!v || !jsc_value_is_string(v) || !s->view_) return;
      const char* at = webkit_web_view_get_uri(s->view_);
      if (!at || !atOrigin(at, kAppOrigin)) {
        logf("gtk: message from another origin ignored");
        return;
      }
      char* text = jsc_value_to_string(v);
      std::string t = text ? text : "";
      g_free(text);
      s->onPageMessage(t);
    });
  }

  static gboolean press(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    if (e->type == GDK_BUTTON_PRESS) {
      s->pressButton_ = e->button;
      s->pressTime_ = e->time;
      s->pressRootX_ = static_cast<int>(e->x_root);
      s->pressRootY_ = static_cast<int>(e->y_root);
      s->pressHeld_ = true;
    }
    return FALSE;
  }

  static gboolean release(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    if (e->button == s->pressButton_) s->pressHeld_ = false;
    return FALSE;
  }

  static gboolean configure(GtkWidget* w, GdkEventConfigure* e, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    const int scale = gtk_widget_get_scale_factor(w);
    s->x_.store(e->x * scale);
    s->y_.store(e->y * scale);
    // Otherwise only the program's own requests change the size (setSize).
    if (s->opts_.resizable) {
      s->w_.store(static_cast<int>(std::lround(e->width / s->textScale_)));
      s->h_.store(static_cast<int>(std::lround(e->height / s->textScale_)));
    }
    s->settle_.seen(e->width, e->height);
    return FALSE;
  }

  static gboolean state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    s->iconified_.store((e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    return FALSE;
  }

  static gboolean focusIn(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShell*>(self)->focusPage();
    return FALSE;
  }

  static void destroyed(GtkWidget*, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    s->window_ = nullptr;
    s->view_ = nullptr;
    gtk_main_quit();
  }
};

// --- the shell ---------------------------------------------------------------

GtkShell::GtkShell(AssetLookup assets) : assets_(std::move(assets)) {}

GtkShell::~GtkShell() {
  if (startupThread_.joinable()) startupThread_.join();
}

std::string GtkShell::run(const WindowOptions& opts) {
  started_ = std::chrono::steady_clock::now();
  opts_ = opts;
  clampSize(opts_.width, opts_.height);
  dispatch_ = std::make_shared<std::function<CallResult(const std::string&, const std::string&)>>(opts.dispatch);

  startStep("the shell runs");
  unixhost::SingleInstance instance;
  if (!instance.acquire(opts_.singleInstanceId)) {
    if (!instance.handOver({}, workingFolder())) logf("single instance: the running card did not answer");
    return "";
  }

  if (!initGtk()) {
    const char* d = std::getenv("DISPLAY");
    return std::string("cannot open the X display") + (d && *d ? std::string(" ") + d : std::string(" (DISPLAY is not set)"));
  }

  startStep("GTK and the display");
  settle_.setUiThread();
  ui_->open();
  if (!buildWindow()) {
    ui_->close();
    return "the card window could not be made";
  }
  instance.listen([this](std::vector<std::string> args, std::string cwd) {
    if (!opts_.onSecondInstance) return;
    // The callback calls back into the shell; it runs as a worker, which
    // the shell waits for before it returns.
    auto ui = ui_;
    auto cb = opts_.onSecondInstance;
    ui->workerStarted();
    std::thread([ui, cb, args = std::move(args), cwd = std::move(cwd)] {
      guarded("second instance", [&] { cb(args, cwd); });
      ui->workerDone();
    }).detach();
  });

  startStep("the window and the web view");
  bool started = false;
  if (opts_.onStartup) {
    started = true;
    startupThread_ = std::thread([this] { guarded("startup", [this] { opts_.onStartup(*this); }); });
  }

  const guint sigInt = g_unix_signal_add(SIGINT, &onStopSignal, this);
  const guint sigTerm = g_unix_signal_add(SIGTERM, &onStopSignal, this);
  gtk_main();
  g_source_remove(sigInt);
  g_source_remove(sigTerm);

  ui_->close();
  settle_.close();
  if (window_) gtk_widget_destroy(window_);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  instance.stop();

  if (startupThread_.joinable()) startupThread_.join();
  if (started && opts_.onShutdown) guarded("shutdown", [this] { opts_.onShutdown(*this); });
  // A call still running would find the program gone beneath it.
  if (!ui_->waitWorkers(kWorkerGrace)) {
    logf("gtk: waiting for calls still running at exit");
    ui_->waitWorkers(kWorkerWait);
  }
  return "";
}

bool GtkShell::buildWindow() {
  logf("gtk: WebKitGTK %u.%u.%u, GTK %u.%u.%u", webkit_get_major_version(), webkit_get_minor_version(),
       webkit_get_micro_version(), gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version());
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, kScheme, &Signals::scheme, this, nullptr);
  // Secure, so the page is a secure context (audio worklets need one), and
  // CORS-enabled, so its module script loads.
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(&Signals::message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  WebKitUserScript* runtime = webkit_user_script_new(kRuntimeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, runtime);
  webkit_user_script_unref(runtime);

  WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // A card this small paints fast enough on the CPU; the GL compositor would
  // cost far more memory than it saves time.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(ctx);
  if (!view_) return false;

  GdkRGBA bg{opts_.bgR / 255.0, opts_.bgG / 255.0, opts_.bgB / 255.0, opts_.bgA / 255.0};
  webkit_web_view_set_background_color(view_, &bg);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Signals::decidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&Signals::create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Signals::contextMenu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Signals::processGone), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Signals::loadChanged), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&Signals::press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&Signals::release), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, opts_.title.c_str());
  gtk_window_set_icon_name(win, "com.duskpane.DuskPane");
  gtk_window_set_decorated(win, opts_.frameless ? FALSE : TRUE);
  gtk_window_set_keep_above(win, opts_.alwaysOnTop ? TRUE : FALSE);
  // On every workspace: a card left behind on another one could not be
  // reached while dimming (the overlay covers every workspace).
  gtk_window_stick(win);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_skip_taskbar_hint(win, FALSE);
  // Not resizable by hand: the size hints hold the window at the size the
  // program last asked for (applySize). A resizable card gets the limits.
  gtk_window_set_resizable(win, TRUE);

  // The window's own background shows until the page paints.
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: rgb(" + std::to_string(opts_.bgR) + "," +
                           std::to_string(opts_.bgG) + "," + std::to_string(opts_.bgB) + "); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "configure-event", G_CALLBACK(&Signals::configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&Signals::state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&Signals::focusIn), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&Signals::destroyed), this);

  // WebKit draws text at the font DPI over 96 (gtk-xft-dpi); the layout's
  // other lengths stay. The window grows by that factor, never shrinks.
  int xftDpi = 0;
  g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &xftDpi, nullptr);
  if (xftDpi > 0) {
    const double t = xftDpi / (96.0 * 1024.0);
    if (t > kTextScaleFrom) textScale_ = std::min(t, kTextScaleMax);
  }
  logf("gtk: text scale %.2f (font DPI %.0f), window scale %d", textScale_, xftDpi > 0 ? xftDpi / 1024.0 : 96.0,
       gtk_widget_get_scale_factor(window_));
  w_.store(opts_.width);
  h_.store(opts_.height);
  applySize(opts_.width, opts_.height);
  centreNow();
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/").c_str());
  if (!opts_.startHidden) {
    gtk_widget_show_all(window_);
    gtk_window_present(win);
  }
  focusPage();
  return true;
}

void GtkShell::clampSize(int& w, int& h) const { gtkwin::clampSize(opts_, w, h); }

int GtkShell::scaled(int v) const { return static_cast<int>(std::lround(v * textScale_)); }

void GtkShell::applySize(int w, int h) {
  WindowOptions o = opts_;
  o.minWidth = scaled(o.minWidth);
  o.minHeight = scaled(o.minHeight);
  o.maxWidth = scaled(o.maxWidth);
  o.maxHeight = scaled(o.maxHeight);
  gtkwin::applySize(window_, o, scaled(w), scaled(h));
}

void GtkShell::centreNow() {
  // Reported at once; the window's next report has the last word.
  int x = 0, y = 0;
  if (!gtkwin::centre(window_, scaled(w_.load()), scaled(h_.load()), x, y)) return;
  x_.store(x);
  y_.store(y);
}

void GtkShell::focusPage() {
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkShell::onPageMessage(const std::string& text) {
  PageMessage m = parsePageMessage(text);
  switch (m.kind) {
    case PageMessage::Kind::Call:
      if (!pageCalled_) {
        pageCalled_ = true;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
        logf("gtk: the page's first call came %lld ms after start", static_cast<long long>(ms.count()));
        // The dark variant of the toolkit's theme is only for the web view's
        // own pop-ups (the sound list): taken once the page is up, since
        // loading it costs the start some 40 ms (the window's colour and the
        // page's are their own).
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", opts_.darkTheme ? TRUE : FALSE,
                     nullptr);
        startStep("the page's first call");
      }
      startCall(m.call.id, std::move(m.call.method), std::move(m.call.argsJson));
      break;
    case PageMessage::Kind::BadCall:
      deliver(replyMessage(m.call.id, CallResult{false, "", m.error}));
      break;
    case PageMessage::Kind::Drag:
      startDrag();
      break;
    case PageMessage::Kind::Ignore:
      break;
  }
}

void GtkShell::startCall(CallId id, std::string method, std::string argsJson) {
  auto ui = ui_;
  auto dispatch = dispatch_;
  ui->workerStarted();
  std::thread([this, ui, dispatch, id, method = std::move(method), argsJson = std::move(argsJson)] {
    const CallResult r = runCall(dispatch.get(), method, argsJson);
    // Runs only while the window (and so this shell) lives.
    ui->post([this, reply = replyMessage(id, r)] { deliver(reply); });
    ui->workerDone();
  }).detach();
}

void GtkShell::deliver(const std::string& json) {
  if (!view_) return;
  if (!g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr)) {
    logf("gtk: a message for the page dropped: not UTF-8");
    return;
  }
  // The message travels as an argument: data, never script text.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "m", g_variant_new_string(json.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDeliverBody, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::startDrag() {
  // Only while the press that asked for it is still held: a click that has
  // already ended must not leave the window following the pointer.
  if (!window_ || !pressHeld_ || pressButton_ != kPrimaryButton) return;
  pressHeld_ = false;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(pressButton_), pressRootX_, pressRootY_,
                             pressTime_);
}

// --- operations callable from any thread -------------------------------------

bool GtkShell::onMainThread(std::function<void(GtkWidget*, WebKitWebView*)> fn) {
  return ui_->post([this, fn = std::move(fn)] { fn(window_, view_); });
}

void GtkShell::quit() {
  ui_->post([this] {
    if (window_) gtk_widget_destroy(window_);
  });
}

void GtkShell::size(int& w, int& h) {
  w = w_.load();
  h = h_.load();
}

void GtkShell::setSize(int w, int h) {
  clampSize(w, h);
  // Reported at once, as the window will have it: the card is not resizable
  // by hand, so only these requests change its size.
  w_.store(w);
  h_.store(h);
  // Returns once the window has the size, as on Windows: the card is docked
  // by its rectangle right after.
  // (A minimised window may not report at all: nothing to wait for then.)
  if (ui_->post([this, w, h] { applySize(w, h); }) && !iconified_.load())
    settle_.waitFor(scaled(w), scaled(h), kResizeSettle);
}

void GtkShell::position(int& x, int& y) {
  x = x_.load();
  y = y_.load();
}

bool GtkShell::minimised() { return iconified_.load(); }

void GtkShell::unminimise() {
  ui_->post([this] {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  });
}

void GtkShell::show() {
  ui_->post([this] {
    if (!window_) return;
    gtk_widget_show_all(window_);
    GdkWindow* gw = gtk_widget_get_window(window_);
    // A launch handed over carries no user time; the server's own lets the
    // window manager bring the card to the front.
    guint32 t = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), t);
    focusPage();
  });
}

void GtkShell::hide() {
  ui_->post([this] {
    if (window_) gtk_widget_hide(window_);
  });
}

void GtkShell::centre() {
  ui_->post([this] { centreNow(); });
}

void GtkShell::emit(const std::string& event, const std::string& payloadJson) {
  auto msg = eventMessage(event, payloadJson);
  if (!msg) {
    logf("gtk: event %s dropped: its payload is not JSON", event.c_str());
    return;
  }
  ui_->post([this, m = std::move(*msg)] { deliver(m); });
}

}  // namespace dp::gtkhost

namespace dp {
std::unique_ptr<WindowShell> makeShell() { return std::make_unique<gtkhost::GtkShell>(); }
}  // namespace dp
