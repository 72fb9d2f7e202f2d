#pragma once
// The desktop notification shown instead of the card: org.freedesktop.Notifications on the
// session bus. Blocks 6 s while it shows, then closes it; without a bus or a notification
// server it does nothing and returns at once.

#include "media/overlay/overlay_notice.h"

namespace nurvo::overlay {

void show_notification_balloon(const OverlayNotice& notice);

}  // namespace nurvo::overlay
