/*
 * The tray's periodic refresh: each pass reads one status record, derives the three texts, pushes
 * each to the icon on the event-loop thread, then updates the tooltip with the text and the state
 * word.
 */
#include "shell/tray/status_loop.h"

#include <string>
#include <tuple>

#include "shell/tray/actions.h"

namespace nurvo::tray {
namespace {

void set_item_text(const TrayContext& context, std::string_view id, const std::string& text) {
    // The references to context and text stay valid because post_and_wait returns only after the
    // closure has run; with no icon in the slot nothing is changed.
    context.app.post_and_wait([&context, id, &text] {
        if (TrayIcon* icon = context.icon->find()) {
            std::ignore = icon->set_item_text(id, text);  // menu texts never fail visibly
        }
    });
}

}  // namespace

TrayStatus status(TrayService& service) {
    return status_of(service.status());
}

void status_loop(const TrayContext& context) {
    for (;;) {
        context.clock->sleep_for(refresh_interval);
        if (context.service->stopping()) {
            return;
        }
        const ipc::Status record = context.service->status();
        const TrayStatus now = status_of(record);
        set_item_text(context, item::state, now.text);
        set_item_text(context, item::record, std::string(now.record_label));
        set_item_text(context, item::pause, std::string(now.pause_label));
        refresh_tooltip(context, now.text, record.state);
    }
}

}  // namespace nurvo::tray
