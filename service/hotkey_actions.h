#pragma once
// The body of the davive-hotkeys thread: it receives the actions of pressed hotkeys.

#include <memory>

#include "core/channel/channel.h"
#include "media/hotkeys/hotkey_backend.h"

namespace nurvo::service {
class Daemon;
}

namespace nurvo::service::hotkey_actions {

// Runs until the channel closes, which happens once the Daemon (holding one sender) and the
// hotkey backend (holding the others) are gone; the thread holds the Daemon only weakly, so it
// never keeps it alive. Each action is handled while the Daemon lives.
void action_loop(std::weak_ptr<Daemon> daemon, channel::Receiver<hotkeys::HotkeyAction> actions);

}  // namespace nurvo::service::hotkey_actions
