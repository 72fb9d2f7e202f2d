// nurvo_test_drag_source FILE...: a GTK window from which a mouse drag carries FILE... as one
// text/uri-list, in order. It prints its X window id on a line of its own once mapped, then
// "begin" when a drag starts and "end" when it ends, until it is stopped.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void on_map(GtkWidget* widget, GdkEvent*, gpointer) {
    const Window id = gdk_x11_window_get_xid(gtk_widget_get_window(widget));
    std::printf("%lu\n", static_cast<unsigned long>(id));
    std::fflush(stdout);
}

void on_begin(GtkWidget*, GdkDragContext*, gpointer) {
    say("begin");
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) {
    say("end");
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uris) {
    gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::vector<gchar*> uris;
    for (int i = 1; i < argc; ++i) {
        uris.push_back(g_filename_to_uri(argv[i], nullptr, nullptr));
    }
    uris.push_back(nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "nurvo drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, nullptr, 0,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    gtk_drag_source_add_uri_targets(window);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "drag-begin", G_CALLBACK(on_begin), nullptr);
    g_signal_connect(window, "drag-end", G_CALLBACK(on_end), nullptr);
    g_signal_connect(window, "drag-data-get", G_CALLBACK(on_data_get), uris.data());
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    for (gchar* uri : uris) {
        g_free(uri);
    }
    return 0;
}
