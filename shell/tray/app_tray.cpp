#include "shell/tray/app_tray.h"

#include <tuple>
#include <utility>

#include "service/rooms.h"
#include "shell/tray/tray.h"

namespace nurvo::tray {

Result<void> start_in(app::App& app, std::shared_ptr<service::Rooms> rooms,
                      std::function<void(app::App&)> open_window) {
    // Weak: the application keeps the tray, and the tray's threads must not keep it alive.
    const std::weak_ptr<app::App> weak = app.weak_from_this();
    AppAccess access;
    // A closure the ended loop no longer runs is dropped: the status thread then goes on
    // until the stop flag, which the exit path raises.
    access.post = [weak](std::function<void()> closure) {
        if (const auto running = weak.lock()) {
            std::ignore = running->post(std::move(closure));
        }
    };
    access.post_and_wait = [weak](std::function<void()> closure) {
        if (const auto running = weak.lock()) {
            std::ignore = running->post_and_wait(std::move(closure));
        }
    };
    access.exit = [weak](int code) {
        if (const auto running = weak.lock()) {
            running->exit(code);
        }
    };
    access.open_window = [weak, open_window = std::move(open_window)] {
        if (const auto running = weak.lock(); running && open_window) {
            open_window(*running);
        }
    };
    auto tray = start(std::move(access), *rooms);
    if (!tray) {
        return fail(std::move(tray.error()));
    }
    std::ignore = app.manage(std::shared_ptr<Tray>(std::move(*tray)));
    return {};
}

}  // namespace nurvo::tray
