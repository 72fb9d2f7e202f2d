/*
 * Runs the GTK file dialogs and file drags for the desktop layer. Each start_* function allocates
 * a small state struct on the heap, hands it to a GTK signal as user data, and returns; the signal
 * handler takes the struct back, frees it, and then calls `done`. The save dialog keeps its state
 * across one or more repeated showings of the dialog. window_of finds the parent window for
 * dialogs and drags, which is only possible on an X11 display.
 */
#include "media/linux/gtk/desktop_ui.h"

#include <memory>
#include <system_error>
#include <utility>

#include "media/desktop/file_uri.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace nurvo::media::gtk_ui {

namespace {

// The error text start_drag reports when GTK gives no drag context.
constexpr std::string_view drag_not_started = "could not start the drag";

// The owner as one of this process's GTK windows, for the dialog's parent; none otherwise.
GtkWindow* window_of(std::optional<WindowHandle> owner) {
    GdkDisplay* display = gdk_display_get_default();
    if (!owner || display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return nullptr;
    }
    // Only X windows known to this process's GDK are found; a window of another process gives null
    // here.
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, static_cast<::Window>(*owner));
    if (window == nullptr) {
        return nullptr;
    }
    gpointer widget = nullptr;
    // A GTK toplevel stores its widget as the user data of its GdkWindow; anything else leaves the
    // dialog without a parent.
    gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
    return widget != nullptr && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

void add_filter(GtkFileChooser* chooser, const char* name, const char* pattern) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

struct OpenDialog {
    std::function<void(std::vector<std::filesystem::path>)> done;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back the state allocated by start_open_dialog, so it is freed on every response,
    // including a cancel.
    const std::unique_ptr<OpenDialog> state(static_cast<OpenDialog*>(data));
    std::vector<std::filesystem::path> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The list and each name are newly allocated and are freed on the next line after being
        // copied into paths.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* name = names; name != nullptr; name = name->next) {
            paths.emplace_back(static_cast<const char*>(name->data));
        }
        g_slist_free_full(names, g_free);
    }
    // Drops the reference taken by gtk_file_chooser_native_new.
    g_object_unref(dialog);  // the emission holds its own reference until it returns
    state->done(std::move(paths));
}

struct SaveDialog {
    std::function<void(std::optional<std::filesystem::path>)> done;
};

std::optional<std::filesystem::path> chosen_file(GtkFileChooser* chooser) {
    // Returns null when nothing was chosen; the string is copied into the path before it is freed.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path path(name);
    g_free(name);
    return path;
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        path = chosen_file(chooser);
    }
    // Example: a typed "clip" becomes "clip.mp4". If "clip.mp4" already exists, the dialog is
    // shown again with that name, and this handler returns without freeing the state or the
    // dialog, so the same handler runs on the next response. An error from exists counts as a
    // missing file, and the path is returned.
    if (path && !path->has_extension()) {
        path->replace_extension(".mp4");
        std::error_code error;
        if (std::filesystem::exists(*path, error)) {
            // GTK confirmed only the typed name: the user sees the dialog again with this one.
            gtk_file_chooser_set_current_folder(chooser, path->parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, path->filename().c_str());
            gtk_native_dialog_show(dialog);
            return;
        }
    }
    // Only reached once the response is final; the state and the dialog reference go only here.
    const std::unique_ptr<SaveDialog> state(static_cast<SaveDialog*>(data));
    g_object_unref(dialog);
    state->done(std::move(path));
}

struct Drag {
    GtkWidget* source = nullptr;
    // A widget kept here is not owned by the Drag.
    bool own_source = false;  // an invisible widget made for this drag
    // Kept alive in the Drag because drag-data-get may ask for it more than once while the drag is
    // in progress.
    std::string uri;
    // The signal handler ids, needed to disconnect exactly these handlers from a window that
    // outlives the drag.
    gulong data_handler = 0;
    gulong end_handler = 0;
    std::function<void(Result<void>)> done;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer state) {
    // gtk_selection_data_set_uris takes a null-terminated array of non-const strings;
    // std::string::data gives one that stays valid while the Drag lives.
    std::string& uri = static_cast<Drag*>(state)->uri;
    gchar* uris[] = {uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

gboolean destroy_widget(gpointer widget) {
    gtk_widget_destroy(static_cast<GtkWidget*>(widget));
    // Returning G_SOURCE_REMOVE makes the idle callback run only once.
    return G_SOURCE_REMOVE;
}

// Leaves the source as it was; an invisible source goes once GTK is done with the drag.
std::function<void(Result<void>)> finish_drag(std::unique_ptr<Drag> drag) {
    // Disconnecting first means no later signal reaches the Drag, which is freed when this
    // function returns. `done` is moved out beforehand so the caller can call it afterwards.
    g_signal_handler_disconnect(drag->source, drag->data_handler);
    g_signal_handler_disconnect(drag->source, drag->end_handler);
    if (drag->own_source) {
        // Destroyed from an idle callback rather than here, because this can run inside a signal
        // emission of that same widget.
        g_idle_add(destroy_widget, drag->source);
    }
    return std::move(drag->done);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer state) {
    // A drag that ends, whether dropped or cancelled, reports success.
    finish_drag(std::unique_ptr<Drag>(static_cast<Drag*>(state)))({});
}

}  // namespace

bool on_loop_thread() {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void iterate_until(const std::function<bool()>& finished) {
    while (!finished()) {
        // Blocks until at least one event source is ready, so `finished` is checked again after
        // each dispatched event.
        g_main_context_iteration(nullptr, TRUE);
    }
}

void start_open_dialog(std::optional<WindowHandle> owner, PickKind kind, const std::string& title,
                       std::function<void(std::vector<std::filesystem::path>)> done) {
    const bool folders = kind == PickKind::folders;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_of(owner),
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (folders) {
        // Browsing a folder rather than the recent files, which hold no folders to choose.
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    } else {
        gtk_file_chooser_set_select_multiple(chooser, TRUE);
        add_filter(chooser, "MP4 videos", "*.mp4");
        add_filter(chooser, "All files", "*");
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The OpenDialog is freed by on_open_response; `done` is therefore called only if the dialog
    // gives a response.
    g_signal_connect(dialog, "response", G_CALLBACK(on_open_response),
                     new OpenDialog{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void start_save_dialog(std::optional<WindowHandle> owner, const std::string& title,
                       const std::string& name, const std::filesystem::path& folder,
                       std::function<void(std::optional<std::filesystem::path>)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_of(owner), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Applies only to the name as GTK sees it; on_save_response handles the name with ".mp4"
    // added.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filter(chooser, "MP4 video", "*.mp4");
    if (!folder.empty()) {
        // Without it the dialog starts in the program's working folder.
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response),
                     new SaveDialog{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void start_drag(std::optional<WindowHandle> owner, const std::filesystem::path& file,
                std::function<void(Result<void>)> done) {
    auto drag = std::make_unique<Drag>();
    // window_of gives null when there is no usable owner, and an invisible widget then serves as
    // the source.
    drag->source = GTK_WIDGET(window_of(owner));
    if (drag->source == nullptr) {
        drag->source = gtk_invisible_new();
        drag->own_source = true;
        gtk_widget_show(drag->source);
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // If absolute fails, the path is used as given.
    drag->uri = desktop::file_uri((error ? file : absolute).string());
    drag->done = std::move(done);
    // From here `drag` is empty, and only `state` refers to the Drag.
    Drag* state = drag.release();  // owned by the signal handlers until the drag ends
    state->data_handler =
        g_signal_connect(state->source, "drag-data-get", G_CALLBACK(on_drag_data_get), state);
    state->end_handler =
        g_signal_connect(state->source, "drag-end", G_CALLBACK(on_drag_end), state);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // Starts the drag with mouse button 1 and no triggering event; the allowed actions are copy
    // and link.
    GdkDragContext* context = gtk_drag_begin_with_coordinates(
        state->source, targets, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK), 1,
        nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (context == nullptr) {
        // Without a context no drag-end will come, so the handlers are removed, the state is
        // freed, and `done` gets the error at once.
        finish_drag(std::unique_ptr<Drag>(state))(fail(std::string(drag_not_started)));
    }
}

}  // namespace nurvo::media::gtk_ui
