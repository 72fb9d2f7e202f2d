/*
 * Picks the capture interface by trying the item steps in order: supported, factory, window item
 * (window targets only), then monitor item. The first hard failure gives the reason, and only a
 * setting that insists on WGC turns that reason into an error.
 */
#include "media/video/backend_choice.h"

#include <fmt/format.h>

namespace nurvo::video {
namespace {

// The reason the attempt stopped, or none when an item was made.
std::optional<std::string> attempt_item(bool window_target, CaptureItemSteps& steps,
                                        BackendChoice& choice) {
    // An unsupported system stops here, before the factory is ever opened.
    if (!steps.supported()) {
        return std::string(unsupported_reason);
    }
    if (Result<void> factory = steps.open_factory(); !factory) {
        return factory.error().message;
    }
    // For a window target, a failed window item is not fatal: the failure is noted and the monitor
    // item is tried instead.
    if (window_target) {
        Result<void> window = steps.item_for_window();
        if (window) {
            return std::nullopt;
        }
        // The note stays on the choice even if the monitor step then fails and DXGI is chosen.
        choice.window_note = fmt::format("window capture failed ({}); capturing its monitor",
                                         window.error().message);
    }
    if (Result<void> monitor = steps.item_for_monitor(); !monitor) {
        return monitor.error().message;
    }
    return std::nullopt;
}

}  // namespace

Result<BackendChoice> choose_backend(config::CaptureBackend setting, bool window_target,
                                     CaptureItemSteps& steps) {
    BackendChoice choice;
    // Forcing DXGI skips the attempt entirely, so none of the steps are called.
    std::optional<std::string> reason = setting == config::CaptureBackend::dxgi
                                            ? std::optional<std::string>(forced_dxgi_reason)
                                            : attempt_item(window_target, steps, choice);
    if (!reason) {
        choice.chosen = CaptureInterface::graphics_capture;
        return choice;
    }
    // Every other setting, including forced DXGI, falls back to Desktop Duplication with the
    // reason kept in backend_note.
    if (setting == config::CaptureBackend::wgc) {
        return fail(std::move(*reason));
    }
    choice.chosen = CaptureInterface::desktop_duplication;
    choice.backend_note =
        fmt::format("WGC unavailable ({}); using DXGI Desktop Duplication", *reason);
    return choice;
}

}  // namespace nurvo::video
