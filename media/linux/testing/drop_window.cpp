// nurvo_test_drop_window: a GTK window that takes drops of text/uri-list. It prints its X window
// id on a line of its own once mapped, then one line "drop URI URI…" per drop, until it is
// stopped.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void on_map(GtkWidget* widget, GdkEvent*, gpointer) {
    const Window id = gdk_x11_window_get_xid(gtk_widget_get_window(widget));
    std::printf("%lu\n", static_cast<unsigned long>(id));
    std::fflush(stdout);
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                 guint time, gpointer) {
    std::string line = "drop";
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        line += " ";
        line += *uri;
    }
    g_strfreev(uris);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "nurvo drop target");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_drag_dest_set(
        window,
        static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_HIGHLIGHT |
                                     GTK_DEST_DEFAULT_DROP),
        nullptr, 0, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    gtk_drag_dest_add_uri_targets(window);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
