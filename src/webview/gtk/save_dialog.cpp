// The "Save As" dialog of the Linux card.
#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "webview/gtk/gtk_shell.h"

namespace dp::gtkhost {

namespace {

using Answer = std::shared_ptr<std::promise<std::string>>;

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      g_free(file);
    }
  }
  (*answer)->set_value(path);
  g_object_unref(dialog);
}

}  // namespace

std::string GtkShell::chooseSavePath(const std::string& suggestedName) {
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> chosen = answer->get_future();
  // Shown without a nested main loop: the card, its clock and the calls
  // posted to the GTK thread go on while the dialog is open.
  const bool posted = ui_->post([this, suggestedName, answer] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Export history", window_ ? GTK_WINDOW(window_) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    GtkFileFilter* csv = gtk_file_filter_new();
    gtk_file_filter_set_name(csv, "CSV (comma-separated values)");
    gtk_file_filter_add_pattern(csv, "*.csv");
    gtk_file_chooser_add_filter(chooser, csv);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), new Answer(answer));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  if (!posted) return {};
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return {};  // the window went away before the dialog could be shown
  }
}

}  // namespace dp::gtkhost
