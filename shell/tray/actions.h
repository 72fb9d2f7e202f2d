#pragma once
// The tray's handlers and its short-lived action threads.

#include <memory>
#include <string_view>

#include "shell/tray/context.h"
#include "shell/tray/icon.h"

namespace nurvo::tray {

// Sets the icon's tooltip to "{product} — {text}" on the event-loop thread and waits for it;
// without an icon, or when the change fails, nothing happens. Not from the loop thread. The
// notice takes the place of a failure held in the tooltip.
void set_tooltip(const TrayContext& context, std::string_view text);

// The same for a failure that the status refresh keeps showing (HeldTooltip) while the
// recorder's state stays `state`.
void hold_tooltip(const TrayContext& context, std::string_view text, std::string_view state);

// The status refresh's tooltip: `refreshed`, or the failure still held while the state is
// `state`.
void refresh_tooltip(const TrayContext& context, const std::string& refreshed,
                     std::string_view state);

// On the event-loop thread: a menu item was chosen.
void on_menu_event(const std::shared_ptr<const TrayContext>& context, std::string_view id);
// On the event-loop thread: only a left-button release opens the window.
void on_icon_event(const TrayContext& context, const IconEvent& event);

// The action threads' bodies.
void save_clip_thread(const TrayContext& context);
void toggle_recording_thread(const TrayContext& context);
void toggle_pause_thread(const TrayContext& context);

}  // namespace nurvo::tray
