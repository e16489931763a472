// The yardstick for the program's start-up: a bare GTK window of the card's
// size with one WebKitGTK view set up as the card's is (an ephemeral context,
// no GPU, no developer tools), loading a small page whose script calls back
// at once. Prints the milliseconds from process start to that call and ends.
// Built and run by bench/linux/figures.sh.
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

long long msSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000 - static_cast<long long>(startTicks * 1000 / sysconf(_SC_CLK_TCK));
}

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><style>body{background:#1b1d1a;color:#eee;"
    "font:14px sans-serif}</style></head><body><div>25:00</div><script>"
    "window.webkit.messageHandlers.bare.postMessage('called')</script></body></html>";

void called(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("%lld\n", msSinceProcessStart());
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(called), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                            content, "settings", settings, nullptr));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 300, 330);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "https://bare.invalid/");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
