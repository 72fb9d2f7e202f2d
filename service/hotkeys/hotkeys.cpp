/*
 * Registers the configured shortcuts on the platform backend and keeps each outcome for the
 * status. The backend sits behind a ranked lock, and each registration stops the earlier one
 * first, so two registrations never run at once. A counter, bumped by every pause and resume, lets
 * a pause's timer see whether its pause is still the latest before it turns the hotkeys back on.
 */
#include "service/hotkeys/hotkeys.h"

#include <array>
#include <optional>
#include <utility>

#include "core/log/log.h"

namespace nurvo::service::hotkeys {

using nurvo::hotkeys::HotkeyAction;

Hotkeys::Hotkeys(HotkeySources sources)
    : sender_(std::move(sources.sender)),
      settings_(std::move(sources.settings)),
      production_flavour_(sources.production_flavour),
      backend_(LockRank::hotkey_registration, std::move(sources.backend)),
      results_(LockRank::hotkey_results) {}

void Hotkeys::register_on(nurvo::hotkeys::HotkeyBackend& backend) {
    const config::Config settings = settings_();
    struct Entry {
        std::string_view key;
        const std::string& text;
        HotkeyAction action;
    };
    const std::array<Entry, 3> entries = {{
        {"save_clip", settings.hotkeys.save_clip, HotkeyAction::save_clip},
        {"toggle_recording", settings.hotkeys.toggle_recording, HotkeyAction::toggle_recording},
        {"mark_moment", settings.hotkeys.mark_moment, HotkeyAction::mark_moment},
    }};
    std::vector<HotkeyStatus> listed;
    std::vector<nurvo::hotkeys::HotkeyRequest> requests;
    std::vector<std::string_view> keys;  // the settings key of each request
    // An empty text, or the mark-moment key in a production build, is left out of both the
    // requests and the status.
    for (const Entry& entry : entries) {
        if (entry.text.empty() ||
            (production_flavour_ && entry.action == HotkeyAction::mark_moment)) {
            continue;
        }
        // An unparsable text gets a status entry here, so these entries come before every
        // registered one.
        auto shortcut = config::parse_shortcut(entry.text);
        if (!shortcut) {
            // Shown in the status as typed; the settings page tells why.
            listed.push_back(HotkeyStatus{std::string(entry.key), entry.text, false});
            continue;
        }
        requests.push_back(nurvo::hotkeys::HotkeyRequest{entry.action, *shortcut});
        // keys runs parallel to requests, so index i names the settings key of request i.
        keys.push_back(entry.key);
    }

    // Stopping first clears the earlier registration before the whole batch is handed over.
    backend.stop();
    const std::vector<nurvo::hotkeys::HotkeyResult> results =
        backend.register_hotkeys(requests, sender_);
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const nurvo::hotkeys::HotkeyRequest& request = requests[index];
        const std::string text = request.shortcut.display();
        // A backend whose thread never answered registered nothing: every entry says so.
        const std::optional<std::string> error =
            index < results.size() ? results[index].error
                                   : std::optional<std::string>("the hotkey service did not start");
        if (error) {
            NURVO_LOG_WARN(log_target, "hotkey {} for {} not registered: {}", text,
                           nurvo::hotkeys::action_variant_name(request.action), *error);
        }
        listed.push_back(HotkeyStatus{std::string(keys[index]), text, !error});
    }
    results_.replace(std::move(listed));
}

void Hotkeys::register_all() {
    auto slot = backend_.lock();
    register_on(**slot);
}

std::uint64_t Hotkeys::pause() {
    // fetch_add returns the old count, so the first pause, from 0, gets generation 1, the value
    // the count now holds.
    const std::uint64_t generation = pause_generation_.fetch_add(1) + 1;
    backend_.with([](auto& backend) { backend->stop(); });
    return generation;
}

void Hotkeys::resume() {
    // Bumping the count makes any running pause timer's generation stale.
    pause_generation_.fetch_add(1);
    register_all();
}

bool Hotkeys::resume_unanswered(std::uint64_t generation) {
    auto slot = backend_.lock();
    // A pause bumps the count before it waits for this lock, so when the count still matches, a
    // later pause can stop the hotkeys only after this registration.
    if (pause_generation_.load() != generation) {
        return false;
    }
    NURVO_LOG_INFO(log_target, "hotkeys: back on by themselves (no answer from Settings)");
    register_on(**slot);
    return true;
}

void Hotkeys::stop() {
    backend_.with([](auto& backend) { backend->stop(); });
}

std::vector<HotkeyStatus> Hotkeys::results() {
    return results_.copy();
}

}  // namespace nurvo::service::hotkeys
