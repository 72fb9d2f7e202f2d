/*
 * Drains pressed hotkey actions until the channel closes, logging each at debug only while the
 * Daemon still lives.
 */
#include "service/hotkey_actions.h"

#include "core/log/log.h"
#include "service/daemon.h"

namespace nurvo::service::hotkey_actions {

void action_loop(std::weak_ptr<Daemon> daemon, channel::Receiver<hotkeys::HotkeyAction> actions) {
    while (const auto action = actions.receive()) {
        // The Daemon is held only for the length of one action.
        if (const auto held = daemon.lock()) {
            NURVO_LOG_DEBUG("davive::hotkeys", "hotkey action {}", hotkeys::action_name(*action));
        }
    }
}

}  // namespace nurvo::service::hotkey_actions
