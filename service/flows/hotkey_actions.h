#pragma once
// The service's side of the global hotkeys: the davive-hotkeys thread that carries out pressed
// shortcuts (a clip save and a recording toggle on threads of their own, the moment marker on
// the thread itself), the hotkeys' pause while a new shortcut is picked, and the short detail
// of the failure notice. They join the capture room, the games, the hotkeys and the settings.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel/channel.h"
#include "media/hotkeys/hotkey_backend.h"
#include "media/platform.h"
#include "service/capture/recorder.h"
#include "service/clock.h"
#include "service/events.h"
#include "service/games/games.h"
#include "service/hotkeys/hotkeys.h"
#include "service/settings/in_force.h"
#include "service/threads.h"

namespace nurvo::service::flows {
// How long hotkeys stay off after a pause that nobody answers.
inline constexpr std::chrono::seconds pause_limit{30};

// What the hotkeys' actions join, and the threads and clock they run on. Held as a shared
// pointer that keeps the rooms alive while a thread an action started runs.
struct HotkeyRooms {
    std::shared_ptr<const media::Platform> platform;  // shows the notices
    settings::InForce& settings;
    capture::Recorder& recorder;
    games::Games& games;
    hotkeys::Hotkeys& hotkeys;
    Subscribers& subscribers;  // told of a marked moment
    ThreadStarter start_thread;
    std::shared_ptr<Clock> clock;
};

// Runs until the channel closes, which happens once the rooms (the hotkeys holding one sender)
// and the hotkey backend (holding the others) are gone; the thread holds the rooms only weakly,
// so it never keeps them alive. Each action is handled while they live.
void action_loop(std::weak_ptr<const HotkeyRooms> rooms,
                 channel::Receiver<nurvo::hotkeys::HotkeyAction> actions);

// The save key's action (thread davive-save): a clip that waits the keep-after seconds first; a
// failure is warned and shown as the failure notice.
void save_clip_action(const HotkeyRooms& rooms);
// The record key's action (thread davive-record): starts or stops the session recording; a
// failure is warned only.
void record_action(const HotkeyRooms& rooms);

// The mark-moment action: a marker at the ring's newest packet time (else the capture clock's
// now), unless nothing is captured or the last marker is within half a second.
void mark_moment(const HotkeyRooms& rooms);

// pause(true) stops every hotkey and starts the timer that turns them back on after
// `pause_limit` unless a later pause or resume came; pause(false) registers them again.
void pause(const std::shared_ptr<const HotkeyRooms>& rooms, bool paused);
// The timer's body, for `generation`, the pause count its own pause produced.
void resume_after_pause(const HotkeyRooms& rooms, std::uint64_t generation);

// The second line of the failure notice: the text before the first ", so ", ": " or " (",
// trimmed, with a capital first letter, at most 34 characters (33 and "…" when longer); "See
// the log for details" when nothing is left.
std::string failure_detail(std::string_view text);

}  // namespace nurvo::service::flows
