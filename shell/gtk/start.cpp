#include "shell/gtk/start.h"

#include <gtk/gtk.h>

namespace nurvo::app::gtk {

Result<void> start() {
    if (gdk_display_get_default() == nullptr) {
        // The process keeps the C locale: every number it reads or writes uses a dot.
        gtk_disable_setlocale();
        // Our own X connections are XCB; GTK is on X11 too, never on a Wayland display.
        gdk_set_allowed_backends("x11");
    }
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return fail(
            "Nurvo needs an X display: DISPLAY is not set or cannot be opened (scripts/run "
            "starts a virtual one)");
    }
    return {};
}

}  // namespace nurvo::app::gtk
