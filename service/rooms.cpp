// The Daemon as the shell's Service, and its rooms.
#include "service/rooms.h"

#include <utility>

#include "service/daemon.h"
#include "service/requests.h"

namespace nurvo::service {

namespace {

// Holds the Daemon, so that the rooms handed out beside it stay.
class DaemonService final : public Service {
  public:
    // Takes shared ownership, so the Daemon outlives every caller that holds this Service.
    explicit DaemonService(std::shared_ptr<Daemon> daemon) : daemon_(std::move(daemon)) {}

    ipc::Status status() override { return service::status(*daemon_); }
    bool stopping() const noexcept override { return daemon_->stopping(); }
    Result<settings::Applied> apply_settings(config::Config next) override {
        return flows::apply_settings(daemon_->settings_rooms(), std::move(next));
    }
    void pause_hotkeys(bool paused) override { flows::pause(hotkey_rooms(daemon_), paused); }
    ipc::Response handle(const ipc::Request& request) override {
        return handle_request(*daemon_, request);
    }

  private:
    // The Rooms' references point into this Daemon; this pointer is what keeps them valid.
    std::shared_ptr<Daemon> daemon_;
};

}  // namespace

Rooms rooms_of(std::shared_ptr<Daemon> daemon) {
    // Taken before the move: the braced list is evaluated left to right, so the first element
    // empties `daemon` before the rooms are read from it.
    Daemon& held = *daemon;
    return Rooms{std::make_shared<DaemonService>(std::move(daemon)),
                 held.platform(),
                 held.environment().clock,
                 held.settings_in_force(),
                 held.recorder(),
                 held.library(),
                 held.exports(),
                 held.games(),
                 held.hotkeys()};
}

}  // namespace nurvo::service
