#pragma once
// Shows one notice over a desktop: the sound first, then the card (or the system notification
// when a game holds the screen exclusively or the card cannot be made). Returns when the notice
// is gone; never fails to the caller.

#include <string_view>

#include "media/overlay/notice_desktop.h"
#include "media/overlay/overlay_notice.h"

namespace nurvo::overlay {

// The log target of every notice line, on both platforms.
inline constexpr std::string_view log_target = "nurvo_media::win::overlay";

void run_notice(const OverlayNotice& notice, NoticeDesktop& desktop, NoticeClock& clock);

}  // namespace nurvo::overlay
