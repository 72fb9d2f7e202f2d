#pragma once
// The size a new GTK window opens at, and on a screen too small for it, its place: inside the
// primary monitor's work area (GDK reads it from the window manager's _NET_WORKAREA), so that
// no panel, and no tray icon on it, lies under the window.

#include <gtk/gtk.h>

#include "shell/window/geometry.h"

namespace nurvo::webview::gtk {

void size_new_window(GtkWindow* toplevel, window::Size inner_size, window::Size minimum_inner_size);

}  // namespace nurvo::webview::gtk
