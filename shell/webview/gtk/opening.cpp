#include "shell/webview/gtk/opening.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/log/log.h"
#include "shell/window/fit_to_work_area.h"
#include "shell/window/window.h"

namespace nurvo::webview::gtk {
namespace {

// The windows a property of `owner` lists (a list of window ids, or of atoms); empty without it.
std::vector<unsigned long> id_list(Display* x, Window owner, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> ids;
    if (XGetWindowProperty(x, owner, XInternAtom(x, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && actual == type && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        ids.assign(values, values + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return ids;
}

// The panels on the screen, in the display's pixels: the shown windows whose type is "dock" (a
// panel, a tray), among the window manager's clients or, without one, the top-level windows.
// Xlib through GDK's own connection, its errors trapped by GDK.
std::vector<window::Area> panels(GdkDisplay* display) {
    std::vector<window::Area> found;
    if (!GDK_IS_X11_DISPLAY(display)) {
        return found;
    }
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    gdk_x11_display_error_trap_push(display);
    const Window root = RootWindow(x, screen);
    std::vector<unsigned long> windows = id_list(x, root, "_NET_CLIENT_LIST", XA_WINDOW);
    if (windows.empty()) {
        Window tree_root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x, root, &tree_root, &parent, &children, &count) != 0 &&
            children != nullptr) {
            windows.assign(children, children + count);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    const Atom dock = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    for (const unsigned long candidate : windows) {
        const std::vector<unsigned long> types =
            id_list(x, candidate, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (std::find(types.begin(), types.end(), dock) == types.end()) {
            continue;
        }
        XWindowAttributes attributes{};
        Window child = None;
        int left = 0;
        int top = 0;
        if (XGetWindowAttributes(x, candidate, &attributes) != 0 &&
            attributes.map_state == IsViewable &&
            XTranslateCoordinates(x, candidate, root, 0, 0, &left, &top, &child) != 0) {
            found.push_back(window::Area{{left, top}, {attributes.width, attributes.height}});
        }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
}

window::Area area_of(const GdkRectangle& rectangle) {
    return window::Area{{rectangle.x, rectangle.y}, {rectangle.width, rectangle.height}};
}

// The primary monitor's work area, less the panels the window manager left in it (a panel that
// reserves no room, or no window manager at all): the tray icon on one must stay reachable.
std::optional<window::Area> primary_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    window::Area area = area_of(work_area);
    // X's pixels to GDK's (application) pixels.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    for (const window::Area& panel : panels(display)) {
        const window::Area scaled{{panel.at.x / scale, panel.at.y / scale},
                                  {panel.size.width / scale, panel.size.height / scale}};
        area = window::leave_panel_free(area, area_of(geometry), scaled);
    }
    return area;
}

}  // namespace

void size_new_window(GtkWindow* toplevel, window::Size inner_size,
                     window::Size minimum_inner_size) {
    const std::optional<window::Area> area = primary_work_area();
    const window::Opening opening = window::fit_to_work_area(inner_size, minimum_inner_size, area);
    gtk_window_set_default_size(toplevel, opening.size.width, opening.size.height);
    if (opening.at) {
        gtk_window_move(toplevel, opening.at->x, opening.at->y);
        NURVO_LOG_INFO(window::log_target,
                       "window: {}×{} does not fit the work area {}×{} at ({}, {}); it opens at "
                       "{}×{} at ({}, {})",
                       inner_size.width, inner_size.height, area->size.width, area->size.height,
                       area->at.x, area->at.y, opening.size.width, opening.size.height,
                       opening.at->x, opening.at->y);
    }
}

}  // namespace nurvo::webview::gtk
