#pragma once
// The tray icon with its menu and status thread, as set-up starts it once the recording
// service runs. The returned Tray owns the icon: keep it until the event loop ends and drop it
// on the loop thread.

#include <memory>
#include <string_view>

#include "core/support/result.h"
#include "shell/tray/context.h"

namespace nurvo::service {
struct Rooms;
}

namespace nurvo::tray {

class Tray {
  public:
    explicit Tray(std::shared_ptr<const TrayContext> context) : context_(std::move(context)) {}
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    // On the loop thread: removes the icon (later changes find none).
    ~Tray();

    // "{product} — {text}", waiting for the loop thread; not from the loop thread.
    void set_tooltip(std::string_view text) const;

  private:
    std::shared_ptr<const TrayContext> context_;
};

// On the event-loop thread: builds the icon with the first status, its menu and handlers, then
// starts the status thread "nurvo-tray". A failure to build the icon or to start the thread is
// returned.
Result<std::unique_ptr<Tray>> start_with(TrayContext context, const IconBuilder& build);

// The same with the platform's icon, the service's rooms and clock and system::open_folder.
Result<std::unique_ptr<Tray>> start(AppAccess app, const service::Rooms& rooms);

}  // namespace nurvo::tray
