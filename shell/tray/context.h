#pragma once
// What the tray's handlers, its status thread and its action threads share: the application's
// loop and exit, the service, the icon, the clock, and how threads and folders are started.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/support/result.h"
#include "service/clock.h"
#include "service/threads.h"
#include "shell/tray/held_tooltip.h"
#include "shell/tray/icon.h"
#include "shell/tray/service_view.h"

namespace nurvo::tray {

inline constexpr std::string_view log_target = "Nurvo::tray";

// What the tray asks of the application.
struct AppAccess {
    // Run a closure on the event-loop thread; from any other thread.
    std::function<void(std::function<void()>)> post;
    // The same, returning once it has run.
    std::function<void(std::function<void()>)> post_and_wait;
    std::function<void(int code)> exit;
    std::function<void()> open_window;  // on the event-loop thread
};

struct TrayContext {
    AppAccess app;
    std::shared_ptr<TrayService> service;
    std::shared_ptr<IconSlot> icon;
    std::function<Result<void>(const std::filesystem::path&)> open_folder;
    service::ThreadStarter start_thread;
    std::shared_ptr<service::Clock> clock;
    std::string product;  // "Nurvo" or "Nurvo Dev"
    // A failed action's text, kept in the tooltip over the status refresh.
    std::shared_ptr<HeldTooltip> held_tooltip = std::make_shared<HeldTooltip>();
};

}  // namespace nurvo::tray
