#pragma once
// Global hotkeys: registers shortcuts with the system on a thread of its own and sends the
// action of every pressed shortcut on a channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel/channel.h"
#include "core/config/shortcut.h"

namespace nurvo::hotkeys {

enum class HotkeyAction : std::uint8_t {
    save_clip = 0,
    toggle_recording = 1,
    mark_moment = 2,
};

// The settings key of the action, as the status's hotkey results name it.
constexpr std::string_view action_name(HotkeyAction action) noexcept {
    switch (action) {
        case HotkeyAction::save_clip:
            return "save_clip";
        case HotkeyAction::toggle_recording:
            return "toggle_recording";
        case HotkeyAction::mark_moment:
            return "mark_moment";
    }
    return "";
}

// The action's own name, as the service's log lines write it: "SaveClip".
constexpr std::string_view action_variant_name(HotkeyAction action) noexcept {
    switch (action) {
        case HotkeyAction::save_clip:
            return "SaveClip";
        case HotkeyAction::toggle_recording:
            return "ToggleRecording";
        case HotkeyAction::mark_moment:
            return "MarkMoment";
    }
    return "";
}

struct HotkeyRequest {
    HotkeyAction action = HotkeyAction::save_clip;
    config::Shortcut shortcut;
};

struct HotkeyResult {
    HotkeyAction action = HotkeyAction::save_clip;
    std::optional<std::string> error;  // none: the shortcut is registered

    bool operator==(const HotkeyResult&) const = default;
};

class HotkeyBackend {
  public:
    // Implementations stop their thread first.
    virtual ~HotkeyBackend() = default;

    // Releases everything registered before, then registers `requests` on a new hotkey thread
    // that sends pressed actions on `actions`. One result per request, in request order; an
    // empty list when the thread could not start or ended before it answered.
    virtual std::vector<HotkeyResult> register_hotkeys(std::vector<HotkeyRequest> requests,
                                                       channel::Sender<HotkeyAction> actions) = 0;
    // Ends the hotkey thread, which unregisters its hotkeys; returns when it has ended.
    virtual void stop() = 0;

  protected:
    HotkeyBackend() = default;
    HotkeyBackend(const HotkeyBackend&) = default;
    HotkeyBackend& operator=(const HotkeyBackend&) = default;
    HotkeyBackend(HotkeyBackend&&) noexcept = default;
    HotkeyBackend& operator=(HotkeyBackend&&) noexcept = default;
};

}  // namespace nurvo::hotkeys
