#include "shell/webview/gtk/file_drops.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace nurvo::webview::gtk {
namespace {

constexpr char uri_list_key[] = "nurvo-uri-list";
constexpr char drop_pending_key[] = "nurvo-drop-pending";
constexpr char watcher_key[] = "nurvo-file-drops";

struct Watcher {
    FilesDropped dropped;
};

GdkAtom uri_list_target() {
    return gdk_atom_intern_static_string("text/uri-list");
}

void offer(Watcher& watcher, GdkDragContext* context) {
    const auto* uris =
        static_cast<const std::string*>(g_object_get_data(G_OBJECT(context), uri_list_key));
    if (uris == nullptr) {
        return;
    }
    std::vector<std::filesystem::path> files = files_of_uri_list(uris->c_str());
    // One drop is offered once, however often the data comes again.
    g_object_set_data(G_OBJECT(context), uri_list_key, nullptr);
    g_object_set_data(G_OBJECT(context), drop_pending_key, nullptr);
    if (!files.empty()) {
        watcher.dropped(std::move(files));
    }
}

// WebKit asks for the data while the pointer only moves, to feed the page's drag events: it is
// kept on the drag's context, which goes with the drag, and offered only on a drop.
void on_data_received(GtkWidget* /*view*/, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      GtkSelectionData* data, guint /*info*/, guint /*time*/, gpointer self) {
    if (data == nullptr || gtk_selection_data_get_target(data) != uri_list_target() ||
        gtk_selection_data_get_length(data) < 0) {
        return;
    }
    const guchar* bytes = gtk_selection_data_get_data(data);
    auto* uris = new std::string(reinterpret_cast<const char*>(bytes),
                                 static_cast<std::size_t>(gtk_selection_data_get_length(data)));
    g_object_set_data_full(G_OBJECT(context), uri_list_key, uris,
                           [](gpointer text) { delete static_cast<std::string*>(text); });
    if (g_object_get_data(G_OBJECT(context), drop_pending_key) != nullptr) {
        offer(*static_cast<Watcher*>(self), context);
    }
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint /*x*/, gint /*y*/, guint time,
                 gpointer self) {
    if (g_object_get_data(G_OBJECT(context), uri_list_key) != nullptr) {
        offer(*static_cast<Watcher*>(self), context);
    } else {
        g_object_set_data(G_OBJECT(context), drop_pending_key, GINT_TO_POINTER(1));
        gtk_drag_get_data(view, context, uri_list_target(), time);
    }
    return FALSE;  // WebKit goes on with the drop for the page
}

}  // namespace

std::vector<std::filesystem::path> files_of_uri_list(const char* uri_list) {
    std::vector<std::filesystem::path> files;
    gchar** uris = g_uri_list_extract_uris(uri_list);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        gchar* host = nullptr;
        gchar* file = g_filename_from_uri(*uri, &host, nullptr);
        // A file on another host is no local file, whatever its path.
        const bool local = host == nullptr || std::string_view(host) == "localhost";
        if (file != nullptr && local) {
            files.emplace_back(file);
        }
        g_free(file);
        g_free(host);
    }
    g_strfreev(uris);
    return files;
}

void watch_file_drops(WebKitWebView* view, FilesDropped dropped) {
    auto* watcher = new Watcher{std::move(dropped)};
    g_object_set_data_full(G_OBJECT(view), watcher_key, watcher,
                           [](gpointer data) { delete static_cast<Watcher*>(data); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), watcher);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watcher);
}

}  // namespace nurvo::webview::gtk
