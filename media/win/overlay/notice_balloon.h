#pragma once
// The tray balloon shown instead of the card: blocks 6 s when it could be shown.

#include "media/overlay/overlay_notice.h"

namespace nurvo::overlay {

void show_balloon(const OverlayNotice& notice);

}  // namespace nurvo::overlay
