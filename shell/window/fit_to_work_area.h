#pragma once
// Where the main window opens. Its own size holds where it fits the monitor's work area (the
// screen less the taskbar or the panels); otherwise it is fitted to the work area, centred in
// it, so that no part of it lies under a panel and the tray icon stays reachable. The minimum
// size holds even on a smaller work area; the window then keeps its top-left corner inside it.

#include <optional>

#include "shell/window/geometry.h"

namespace nurvo::window {

struct Opening {
    Size size;
    std::optional<Point> at;  // none: the system places the window as it likes
};

// `work_area`: none, or an empty one, when the system could not tell; the size then holds.
Opening fit_to_work_area(Size wanted, Size minimum, std::optional<Area> work_area);

// The work area less a panel along an edge of the monitor that the window manager left in it
// (a panel that reserves no room, or no window manager at all): a strip at the top or bottom
// takes rows, one at the left or right takes columns. A window away from the edges, or deeper
// than a quarter of the monitor, is no panel; one outside the work area changes nothing.
Area leave_panel_free(Area work_area, Area monitor, Area panel);

}  // namespace nurvo::window
