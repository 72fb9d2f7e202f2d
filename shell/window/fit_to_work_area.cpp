#include "shell/window/fit_to_work_area.h"

#include <algorithm>

namespace nurvo::window {
namespace {

// The length along one side: the wanted one up to the room, never under the minimum.
int fitted(int wanted, int minimum, int room) {
    return std::max(minimum, std::min(wanted, room));
}

// The start along one side that centres `length` in the room, or the room's start when it is
// too long (the window's top bar and left edge stay reachable).
int centred(int start, int room, int length) {
    return start + std::max(0, (room - length) / 2);
}

int right(const Area& area) {
    return area.at.x + area.size.width;
}

int bottom(const Area& area) {
    return area.at.y + area.size.height;
}

bool overlap(const Area& a, const Area& b) {
    return a.at.x < right(b) && b.at.x < right(a) && a.at.y < bottom(b) && b.at.y < bottom(a);
}

Area from_edges(int left, int top, int right_edge, int bottom_edge) {
    return Area{{left, top}, {right_edge - left, bottom_edge - top}};
}

}  // namespace

Opening fit_to_work_area(Size wanted, Size minimum, std::optional<Area> work_area) {
    if (!work_area || work_area->size.width <= 0 || work_area->size.height <= 0) {
        return Opening{wanted, std::nullopt};
    }
    const Area& area = *work_area;
    if (wanted.width <= area.size.width && wanted.height <= area.size.height) {
        return Opening{wanted, std::nullopt};
    }
    const Size size{fitted(wanted.width, minimum.width, area.size.width),
                    fitted(wanted.height, minimum.height, area.size.height)};
    return Opening{size, Point{centred(area.at.x, area.size.width, size.width),
                               centred(area.at.y, area.size.height, size.height)}};
}

Area leave_panel_free(Area work_area, Area monitor, Area panel) {
    if (!overlap(work_area, panel)) {
        return work_area;
    }
    int left = work_area.at.x;
    int top = work_area.at.y;
    int right_edge = right(work_area);
    int bottom_edge = bottom(work_area);
    // A panel is a strip along one edge, at most a quarter of the monitor deep; one in a corner
    // (a tray that grows along the top as icons join it) counts as a top or bottom one.
    const bool shallow = panel.size.height * 4 <= monitor.size.height;
    const bool narrow = panel.size.width * 4 <= monitor.size.width;
    if (shallow && panel.at.y <= monitor.at.y) {
        top = std::max(top, bottom(panel));
    } else if (shallow && bottom(panel) >= bottom(monitor)) {
        bottom_edge = std::min(bottom_edge, panel.at.y);
    } else if (narrow && panel.at.x <= monitor.at.x) {
        left = std::max(left, right(panel));
    } else if (narrow && right(panel) >= right(monitor)) {
        right_edge = std::min(right_edge, panel.at.x);
    }
    if (right_edge <= left || bottom_edge <= top) {
        return work_area;  // a "panel" over the whole monitor is no panel
    }
    return from_edges(left, top, right_edge, bottom_edge);
}

}  // namespace nurvo::window
