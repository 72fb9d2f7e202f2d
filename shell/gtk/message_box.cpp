// The refused start's message on Linux: a GTK message dialog, GTK started only for it.
#include <string>

#include <gtk/gtk.h>

#include "shell/gtk/start.h"
#include "shell/instance.h"

namespace nurvo::startup {

void show_message_box(std::string_view text, std::string_view caption) {
    if (!app::gtk::start()) {
        return;  // no display: the text has gone to standard error already
    }
    const std::string message(text);
    const std::string title(caption);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the window go away before the process ends.
    while (gtk_events_pending() != FALSE) {
        gtk_main_iteration();
    }
}

}  // namespace nurvo::startup
