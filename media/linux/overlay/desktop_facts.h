#pragma once
// What the notice reads from an X desktop: the monitor of the active window, its work area,
// whether that window covers the monitor, and the scale the user set for fonts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/linux/x11/connection.h"
#include "media/overlay/notice_desktop.h"

namespace nurvo::overlay {

// "Xft.dpi" from the resource database's text (the root's RESOURCE_MANAGER); none without it.
std::optional<std::uint32_t> xft_dpi(std::string_view resources);

// The work area clipped to the monitor; the monitor itself when they do not meet.
video::ScreenRect clip_work_area(const video::ScreenRect& monitor,
                                 const std::optional<video::ScreenRect>& work_area) noexcept;

struct XNoticeFacts {
    bool own_window_in_front = false;
    NoticeScreen screen;
};

// Reads the facts in a few round trips; a desktop without a window manager or XRandR gives the
// root window's size as the monitor.
XNoticeFacts read_notice_facts(x11::Connection& connection);

}  // namespace nurvo::overlay
