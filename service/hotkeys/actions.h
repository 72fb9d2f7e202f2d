#pragma once
// The service's side of the global hotkeys: the davive-hotkeys thread that carries out pressed
// shortcuts (a clip save and a recording toggle on threads of their own, the moment marker on
// the thread itself), the hotkeys' pause while a new shortcut is picked, and the short detail
// of the failure notice. They reach across the service, so they take the Daemon.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel/channel.h"
#include "media/hotkeys/hotkey_backend.h"
#include "service/hotkeys/hotkeys.h"

namespace nurvo::service {
class Daemon;
}

namespace nurvo::service::hotkeys {
// How long hotkeys stay off after a pause that nobody answers.
inline constexpr std::chrono::seconds pause_limit{30};

// Runs until the channel closes, which happens once the Daemon (holding one sender) and the
// hotkey backend (holding the others) are gone; the thread holds the Daemon only weakly, so it
// never keeps it alive. Each action is handled while the Daemon lives.
void action_loop(std::weak_ptr<Daemon> daemon,
                 channel::Receiver<nurvo::hotkeys::HotkeyAction> actions);

// The save key's action (thread davive-save): a clip that waits the keep-after seconds first; a
// failure is warned and shown as the failure notice.
void save_clip_action(Daemon& daemon);
// The record key's action (thread davive-record): starts or stops the session recording; a
// failure is warned only.
void record_action(Daemon& daemon);

// The mark-moment action: a marker at the ring's newest packet time (else the capture clock's
// now), unless nothing is captured or the last marker is within half a second.
void mark_moment(Daemon& daemon);

// pause(true) stops every hotkey and starts the timer that turns them back on after
// `pause_limit` unless a later pause or resume came; pause(false) registers them again.
void pause(const std::shared_ptr<Daemon>& daemon, bool paused);
// The timer's body, for `generation`, the pause count its own pause produced.
void resume_after_pause(Daemon& daemon, std::uint64_t generation);

// The second line of the failure notice: the text before the first ", so ", ": " or " (",
// trimmed, with a capital first letter, at most 34 characters (33 and "…" when longer); "See
// the log for details" when nothing is left.
std::string failure_detail(std::string_view text);

}  // namespace nurvo::service::hotkeys
