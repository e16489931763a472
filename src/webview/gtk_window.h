#pragma once
// Window chores both GTK cards share (the Linux program's and the Linux pipe
// host's): their size limits and centring in the work area.
#include <gtk/gtk.h>

#include <algorithm>

#include "shell/shell.h"

namespace dp::gtkwin {

// The size held to the window's limits.
inline void clampSize(const WindowOptions& o, int& w, int& h) {
  w = std::clamp(w, o.minWidth, std::max(o.minWidth, o.maxWidth));
  h = std::clamp(h, o.minHeight, std::max(o.minHeight, o.maxHeight));
}

// Sets the size; a window that is not resizable gets it as both its minimum
// and maximum (GTK would not shrink a non-resizable window).
inline void applySize(GtkWidget* window, const WindowOptions& o, int w, int h) {
  if (!window) return;
  GdkGeometry hints{};
  hints.min_width = o.resizable ? o.minWidth : w;
  hints.min_height = o.resizable ? o.minHeight : h;
  hints.max_width = o.resizable ? std::max(o.minWidth, o.maxWidth) : w;
  hints.max_height = o.resizable ? std::max(o.minHeight, o.maxHeight) : h;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(GTK_WINDOW(window), w, h);
}

// Moves a window of w×h logical pixels to the middle of its monitor's work
// area; answers its new place in device pixels, or false without a monitor.
inline bool centre(GtkWidget* window, int w, int h, int& xPx, int& yPx) {
  if (!window) return false;
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gw = gtk_widget_get_window(window);
  GdkMonitor* mon = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  if (!mon) mon = gdk_display_get_monitor(display, 0);
  if (!mon) return false;
  GdkRectangle wa{};
  gdk_monitor_get_workarea(mon, &wa);
  // A card larger than the work area could never be moved back into view.
  const int x = std::max(wa.x, wa.x + (wa.width - w) / 2);
  const int y = std::max(wa.y, wa.y + (wa.height - h) / 2);
  gtk_window_move(GTK_WINDOW(window), x, y);
  const int scale = gtk_widget_get_scale_factor(window);
  xPx = x * scale;
  yPx = y * scale;
  return true;
}

}  // namespace dp::gtkwin
