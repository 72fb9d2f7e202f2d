#pragma once
// The tray's status thread: every 2 s the menu's first line, its two changing labels and the
// tooltip follow the service.

#include <chrono>

#include "shell/tray/context.h"

namespace nurvo::tray {

inline constexpr std::chrono::seconds refresh_interval{2};

// One status record, its three texts.
TrayStatus status(TrayService& service);

// Sleeps first, so the first refresh comes 2 s after the start; ends at the first wake-up that
// finds the service's stop flag up. Each change runs on the event-loop thread and is waited for.
void status_loop(const TrayContext& context);

}  // namespace nurvo::tray
