#pragma once
// The recording service as a whole, as the shell reaches it: its status, whether it is stopping,
// a settings change, the hotkeys' pause while a shortcut is picked, and a pipe request. Its rooms
// are reached one by one through service/rooms.h; tests put a service of their own in its place.

#include "core/config/config.h"
#include "core/support/result.h"
#include "ipc/wire/request.h"
#include "ipc/wire/response.h"
#include "ipc/wire/status.h"
#include "service/settings/settings.h"

namespace nurvo::service {

class Service {
  public:
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service() = default;

    // A snapshot of the service (requests.h tells which parts are read together).
    virtual ipc::Status status() = 0;
    // Whether the service has been asked to stop (the shutdown request or shutdown).
    virtual bool stopping() const noexcept = 0;
    // Validates, saves and puts `next` in force, changing what differs (settings apply).
    virtual Result<settings::Applied> apply_settings(config::Config next) = 0;
    // Hotkeys off (true) or back on (false); a pause nobody ends ends by itself after 30 s.
    virtual void pause_hotkeys(bool paused) = 0;
    // Answers one pipe request; never fails (a failure is the answer's error text).
    virtual ipc::Response handle(const ipc::Request& request) = 0;
};

}  // namespace nurvo::service
