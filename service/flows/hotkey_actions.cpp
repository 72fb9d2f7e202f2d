/*
 * Turns hotkey actions read from a channel into work. Saves and recording toggles run on detached
 * threads, each holding the shared rooms so they outlive the loop's weak reference; moment marks
 * run inline. Failed saves become overlay notices whose text failure_detail shortens and
 * capitalises through upper_case. Pausing takes a generation from the hotkeys room and starts a
 * timer thread that resumes them after pause_limit only if that generation still stands.
 */
#include "service/flows/hotkey_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

#include "core/log/log.h"
#include "core/support/unicode.h"

namespace nurvo::service::flows {

using hotkeys::log_target;

namespace {

using nurvo::hotkeys::HotkeyAction;

// The lambda copies the platform pointer and moves the notice in, so the detached thread owns both
// after this returns.
void show_notice_detached(const HotkeyRooms& rooms, overlay::OverlayNotice notice) {
    // A notice that cannot get its thread is dropped, as the action has done its part.
    std::ignore = start_detached(
        rooms.start_thread, "nurvo-overlay",
        [platform = rooms.platform, notice = std::move(notice)] { platform->show_notice(notice); });
}

// The upper-case form of a letter, by the simple case mappings of Latin, Greek, Cyrillic and
// Armenian, which cover the texts of this program and the systems' messages; other scalars stay.
char32_t upper_case(char32_t c) noexcept {
    // For ranges where upper and lower forms alternate: with even_upper the capital is the even
    // code, so 0x101 becomes 0x100 and 0x100 stays; without it the odd code is the capital, so
    // 0x13A becomes 0x139.
    const auto pair_upper = [](char32_t lower, bool even_upper) {
        const bool odd = (lower & 1U) != 0;
        return odd == even_upper ? lower - 1 : lower;
    };
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F) ||
        (c >= 0xFF41 && c <= 0xFF5A)) {
        // Ranges whose capitals lie 0x20 lower, so U'q' becomes U'Q'; 0xF7 is excluded and falls
        // through unchanged, 0x3C2 is excluded and mapped below.
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c == 0x131) {
        return U'I';
    }
    if (c == 0x17F) {
        return U'S';
    }
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
        (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
        return pair_upper(c, true);
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE)) {
        return pair_upper(c, false);
    }
    if (c == 0x3C2) {
        return 0x3A3;
    }
    if (c == 0x3AC) {
        return 0x386;
    }
    if (c >= 0x3AD && c <= 0x3AF) {
        return c - 0x25;
    }
    if (c == 0x3CC) {
        return 0x38C;
    }
    if (c == 0x3CD || c == 0x3CE) {
        return c - 0x3F;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    if (c >= 0x561 && c <= 0x586) {
        return c - 0x30;
    }
    return c;
}

}  // namespace

void action_loop(std::weak_ptr<const HotkeyRooms> rooms, channel::Receiver<HotkeyAction> actions) {
    // The loop ends once receive yields nothing, which the header ties to the channel closing.
    while (const auto action = actions.receive()) {
        // Locked afresh for each action so the loop never holds the rooms between actions; once
        // they are gone, the remaining actions are read and dropped.
        const std::shared_ptr<const HotkeyRooms> held = rooms.lock();
        if (!held) {
            continue;
        }
        NURVO_LOG_INFO(log_target, "hotkey: {}", nurvo::hotkeys::action_variant_name(*action));
        // A thread that cannot start drops its action; the loop goes on.
        switch (*action) {
            case HotkeyAction::save_clip:
                // The lambda's copy of held keeps the rooms alive for the whole save, even if
                // every other owner lets go.
                std::ignore = start_detached(held->start_thread, "davive-save",
                                             [held] { save_clip_action(*held); });
                break;
            case HotkeyAction::toggle_recording:
                std::ignore = start_detached(held->start_thread, "davive-record",
                                             [held] { record_action(*held); });
                break;
            case HotkeyAction::mark_moment:
                // Runs on this thread, unlike the other two, so the next action waits for it.
                mark_moment(*held);
                break;
        }
    }
}

void save_clip_action(const HotkeyRooms& rooms) {
    // Success logs, shows its notice and publishes its event by itself.
    const Result<ipc::ClipEntry> saved = rooms.recorder.save_clip(std::nullopt, true);
    if (saved) {
        return;
    }
    NURVO_LOG_WARN(log_target, "save clip hotkey: {}", saved.error().message);
    const config::Config settings = rooms.settings.copy();
    // With both overlay display and sound off there is nothing to show, so the failure stays only
    // in the log.
    if (!settings.overlay.enabled && !settings.overlay.sound) {
        return;
    }
    show_notice_detached(rooms, overlay::OverlayNotice{
                                    .title = "Couldn't save the clip",
                                    .detail = failure_detail(saved.error().message),
                                    .visible = settings.overlay.enabled,
                                    .sound = settings.overlay.sound,
                                    .forced = false,
                                    .failure = true,
                                    .corner = settings.overlay.corner,
                                });
}

void record_action(const HotkeyRooms& rooms) {
    // Starting and stopping log, notify and publish by themselves.
    if (auto toggled = rooms.recorder.toggle_recording(); !toggled) {
        NURVO_LOG_WARN(log_target, "record hotkey: {}", toggled.error().message);
    }
}

void mark_moment(const HotkeyRooms& rooms) {
    // Nothing captured, or within half a second of the last marker: no notice.
    if (!rooms.recorder.mark_moment()) {
        return;
    }

    const config::Config settings = rooms.settings.copy();
    if (settings.overlay.enabled) {
        // The current game's name becomes the notice's detail, else "Desktop".
        std::optional<std::string> game;
        if (const auto current = rooms.games.current()) {
            game = current->name;
        }
        show_notice_detached(rooms, overlay::OverlayNotice{
                                        .title = "Moment marked",
                                        .detail = game.value_or("Desktop"),
                                        .visible = true,
                                        .sound = false,
                                        .forced = false,
                                        .failure = false,
                                        .corner = settings.overlay.corner,
                                    });
    }
    // Subscribers hear of every successful mark, whether or not the overlay is on.
    events::emit(rooms.subscribers, event::MomentMarked{});
}

void pause(const std::shared_ptr<const HotkeyRooms>& rooms, bool paused) {
    if (paused) {
        // The generation this pause produced is handed to the timer, so a timer from an earlier
        // pause cannot undo a later pause or resume.
        const std::uint64_t generation = rooms->hotkeys.pause();
        NURVO_LOG_INFO(log_target, "hotkeys: off while a new shortcut is picked");
        std::ignore =
            start_detached(rooms->start_thread, "davive-hotkey-pause",
                           [rooms, generation] { resume_after_pause(*rooms, generation); });
        return;
    }
    rooms->hotkeys.resume();
    NURVO_LOG_INFO(log_target, "hotkeys: back on");
}

void resume_after_pause(const HotkeyRooms& rooms, std::uint64_t generation) {
    // Sleeps the full limit with no early wake; resume_unanswered decides from the generation
    // whether this timer still counts.
    rooms.clock->sleep_for(pause_limit);
    std::ignore = rooms.hotkeys.resume_unanswered(generation);
}

std::string failure_detail(std::string_view text) {
    std::size_t end = text.size();
    // A missing marker gives npos, which min ignores, so end is the earliest marker found or the
    // whole text; "disk full: no space" keeps "disk full", shown as "Disk full".
    for (const std::string_view marker : {", so ", ": ", " ("}) {
        end = std::min(end, text.find(marker));
    }
    const std::string_view kept = unicode::trim(text.substr(0, end));
    if (kept.empty()) {
        return "See the log for details";
    }
    // Only the first scalar is decoded and upper-cased; the rest is appended byte for byte.
    const unicode::Decoded first = unicode::decode_at(kept, 0);
    std::string detail;
    unicode::append_utf8(detail, upper_case(first.scalar));
    detail += kept.substr(first.length);
    constexpr std::size_t limit = 34;
    // The limit counts scalars, not bytes, so multibyte text is cut fairly: a 40-character detail
    // becomes its first 33, trailing space trimmed, plus "…".
    if (unicode::prefix_of_scalars(detail, limit).size() < detail.size()) {
        detail =
            std::string(unicode::trim_end(unicode::prefix_of_scalars(detail, limit - 1))) + "…";
    }
    return detail;
}

}  // namespace nurvo::service::flows
