/*
 * Turns the tray's menu choices and icon clicks into actions and shows their outcome in the
 * tooltip. Handlers run on the event-loop thread. Save, record and pause each get a detached
 * thread that calls the service and then returns to the loop through post_and_wait to change the
 * tooltip. A failed save is held in HeldTooltip, so the status refresh, going through
 * refresh_tooltip, keeps showing it until the hold ends or a later notice releases it.
 */
#include "shell/tray/actions.h"

#include <string>
#include <tuple>

#include "core/log/log.h"

namespace nurvo::tray {
namespace {

using ActionBody = void (*)(const TrayContext&);

// One new thread per click: nothing limits or merges concurrent clicks, the service's own
// locks serialise them.
void start_action(const std::shared_ptr<const TrayContext>& context, std::string name,
                  ActionBody body) {
    // The closure copies the shared context, so the context stays alive while the thread runs even
    // if the tray lets go of it.
    auto started =
        service::start_detached(context->start_thread, name, [context, body] { body(*context); });
    // A thread that cannot start is only logged; the click then changes nothing.
    if (!started) {
        NURVO_LOG_WARN(log_target, "tray: {} thread not started: {}", name,
                       started.error().message);
    }
}

// On the loop thread: "{product} — {text}" on the icon.
void show_on_icon(const TrayContext& context, std::string_view text) {
    if (TrayIcon* icon = context.icon->find()) {
        const std::string tooltip = context.product + " \u2014 " + std::string(text);
        std::ignore = icon->set_tooltip(tooltip);  // a tooltip change never fails visibly
    }
}

}  // namespace

// The held failure changes on the loop thread together with the tooltip, so a refresh and a
// notice that follow each other there show in that order.
void set_tooltip(const TrayContext& context, std::string_view text) {
    // The closure holds a view of `text` and a reference to the context, which relies on
    // post_and_wait returning only after the closure has run.
    context.app.post_and_wait([&context, text] {
        context.held_tooltip->release();
        show_on_icon(context, text);
    });
}

void hold_tooltip(const TrayContext& context, std::string_view text, std::string_view state) {
    // The clock is read on the calling thread before the post, so the ten-second hold counts from
    // the failure rather than from when the loop gets to it.
    const std::uint64_t now_us = context.clock->now_us();
    context.app.post_and_wait([&context, text, state, now_us] {
        context.held_tooltip->hold(std::string(text), state, now_us);
        show_on_icon(context, text);
    });
}

void refresh_tooltip(const TrayContext& context, const std::string& refreshed,
                     std::string_view state) {
    const std::uint64_t now_us = context.clock->now_us();
    context.app.post_and_wait([&context, &refreshed, state, now_us] {
        // Example: a hold made at 0 s in state "paused" is still shown by a refresh at 2 s in that
        // state; at 10 s, or once the state word differs, `refreshed` appears instead.
        show_on_icon(context, context.held_tooltip->shown(refreshed, state, now_us));
    });
}

void on_menu_event(const std::shared_ptr<const TrayContext>& context, std::string_view id) {
    if (id == item::open) {
        context->app.open_window();
    } else if (id == item::save) {
        start_action(context, "nurvo-save", save_clip_thread);
    } else if (id == item::record) {
        start_action(context, "nurvo-record", toggle_recording_thread);
    } else if (id == item::pause) {
        start_action(context, "nurvo-pause", toggle_pause_thread);
    } else if (id == item::folder) {
        std::ignore = context->open_folder(context->service->clips_dir());  // dropped unseen
    } else if (id == item::quit) {
        context->app.exit(0);
    }
}

void on_icon_event(const TrayContext& context, const IconEvent& event) {
    if (event.kind == IconEventKind::click && event.button == MouseButton::left &&
        event.state == ButtonState::up) {
        context.app.open_window();
    }
}

void save_clip_thread(const TrayContext& context) {
    const auto saved = context.service->save_clip();
    if (saved) {
        set_tooltip(context, "Saved " + saved->file_name);
        return;
    }
    NURVO_LOG_WARN(log_target, "tray: save clip failed: {}", saved.error().message);
    hold_tooltip(context, "Could not save a clip: " + saved.error().message,
                 context.service->state_word());
}

void toggle_recording_thread(const TrayContext& context) {
    const auto toggled = context.service->toggle_recording();
    if (!toggled) {
        set_tooltip(context, "Recording: " + toggled.error().message);
    } else if (toggled->has_value()) {
        set_tooltip(context, "Saved " + (*toggled)->file_name);
    }
}

void toggle_pause_thread(const TrayContext& context) {
    if (context.service->state_word() == "paused") {
        context.service->resume_auto();
    } else {
        context.service->pause_buffer();
    }
}

}  // namespace nurvo::tray
