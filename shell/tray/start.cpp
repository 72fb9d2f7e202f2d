/*
 * Fills the tray's context from the app and the running service, then hands it to start_with with
 * the platform icon builder; the tests call start_with directly with their own context and
 * builder.
 */
#include <string>
#include <utility>

#include "core/support/build_flavour.h"
#include "service/rooms.h"
#include "shell/system/open_folder.h"
#include "shell/tray/platform_icon.h"
#include "shell/tray/tray.h"

namespace nurvo::tray {

Result<std::unique_ptr<Tray>> start(AppAccess app, const service::Rooms& rooms) {
    TrayContext context;
    context.app = std::move(app);
    context.clock = rooms.clock;  // the service's clock: tests move it by hand
    context.service = service_view(rooms);
    context.open_folder = system::open_folder;
    context.start_thread = service::start_named_thread;
    context.product = std::string(product_name());
    return start_with(std::move(context), build_platform_icon);
}

}  // namespace nurvo::tray
