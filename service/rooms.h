#pragma once
// What the shell reaches of the running service: each room through its own interface, and the
// service as a whole through the Service (service.h: the status, stopping, a settings change, the
// hotkeys' pause and pipe requests). The rooms live as long as the Service is held.

#include <memory>

#include "media/platform.h"
#include "service/capture/recorder.h"
#include "service/clock.h"
#include "service/export/export.h"
#include "service/games/games.h"
#include "service/hotkeys/hotkeys.h"
#include "service/library/clip_library.h"
#include "service/service.h"
#include "service/settings/in_force.h"

namespace nurvo::service {

class Daemon;

struct Rooms {
    std::shared_ptr<Service> service;
    std::shared_ptr<const media::Platform> platform;
    std::shared_ptr<Clock> clock;  // the service's clock (tests move it by hand)
    settings::InForce& settings;
    capture::Recorder& recorder;
    library::ClipLibrary& library;
    exporter::Exports& exports;
    games::Games& games;
    hotkeys::Hotkeys& hotkeys;
};

// The rooms of `daemon`, keeping it alive while they are held.
Rooms rooms_of(std::shared_ptr<Daemon> daemon);

// The library and the games of `rooms`, keeping the service alive while held; null without.
inline std::shared_ptr<library::ClipLibrary> shared_library(const std::shared_ptr<Rooms>& rooms) {
    return rooms ? std::shared_ptr<library::ClipLibrary>(rooms, &rooms->library) : nullptr;
}
inline std::shared_ptr<games::Games> shared_games(const std::shared_ptr<Rooms>& rooms) {
    return rooms ? std::shared_ptr<games::Games>(rooms, &rooms->games) : nullptr;
}

}  // namespace nurvo::service
