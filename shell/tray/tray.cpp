/*
 * start_with turns a TrayContext into a running tray. It puts a fresh icon slot in the context and
 * freezes the context as shared and const. It then builds the icon from an IconSpec: a menu and
 * tooltip from the service's current status and product name, plus handlers that hold the shared
 * context. Next it stores the built icon in the slot and starts the "nurvo-tray" status thread
 * over the same context. The returned Tray keeps that context; its destructor clears the slot,
 * which drops the icon and the handlers it holds, while tooltip calls forward to the context.
 */
#include "shell/tray/tray.h"

#include <utility>

#include "shell/tray/actions.h"
#include "shell/tray/status_loop.h"

namespace nurvo::tray {

Tray::~Tray() {
    context_->icon->clear();
}

void Tray::set_tooltip(std::string_view text) const {
    tray::set_tooltip(*context_, text);
}

Result<std::unique_ptr<Tray>> start_with(TrayContext context, const IconBuilder& build) {
    // The slot must be set before the context becomes a const shared object, since it cannot be
    // reassigned afterwards; the icon goes into it only once built.
    context.icon = std::make_shared<IconSlot>();
    auto shared = std::make_shared<const TrayContext>(std::move(context));
    // The handlers hold the context while the icon lives; ~Tray drops the icon and so them.
    IconSpec spec;
    spec.id = std::string(tray_id);
    // The first menu comes from one status query made here, so it shows the current state before
    // the first refresh.
    spec.menu = menu_entries(status(*shared->service), shared->product);
    spec.tooltip = shared->product;
    spec.png = icon_png();
    // With this false, a left release reaches on_icon to open the window, and the menu opens only
    // on the context-menu event.
    spec.menu_on_left_click = false;
    spec.on_menu = [shared](std::string_view id) { on_menu_event(shared, id); };
    spec.on_icon = [shared](const IconEvent& event) { on_icon_event(*shared, event); };
    auto icon = build(std::move(spec));
    if (!icon) {
        return fail(std::move(icon.error()));
    }
    // The icon goes into the slot before the thread starts, so the first refresh finds it.
    shared->icon->put(std::move(*icon));
    auto tray = std::make_unique<Tray>(shared);
    auto started = service::start_detached(shared->start_thread, "nurvo-tray",
                                           [shared] { status_loop(*shared); });
    // Returning here destroys `tray`, whose destructor clears the slot, so a failed thread start
    // also removes the icon.
    if (!started) {
        return fail("the tray status thread could not start: " + started.error().message);
    }
    return tray;
}

}  // namespace nurvo::tray
