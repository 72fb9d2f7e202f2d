/*
 * Runs the host's "host:event.*" and "host:window.*" page commands. window_commands makes a
 * handler that looks up the window by label on every call and passes the command to that window's
 * host_command. run_host_command then updates the window's EventListeners or calls its
 * WindowControls. The listener commands and is_maximized answer with a result; every other command
 * answers "null".
 */
#include "shell/webview/host_commands.h"

#include <algorithm>
#include <utility>

namespace nurvo::webview {
namespace {

bool boolean_argument(const json::Value& args, std::string_view name) {
    const json::Value* value = args.find(name);
    // Gives false for a missing value or a non-boolean one, such as the string "true" or the
    // number 1.
    return value != nullptr && value->kind() == json::Kind::boolean && value->as_bool();
}

}  // namespace

bool EventListeners::listens_to(std::string_view event) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [event](const auto& entry) { return entry.second == event; });
}

void run_host_command(std::string_view name, const json::Value& args, Reply reply,
                      EventListeners& listeners, WindowControls& controls) {
    if (name == "host:event.listen") {
        const json::Value* event = args.find("event");
        if (event == nullptr || !event->is_string()) {
            reply.reject_text("host:event.listen needs the text `event`");
            return;
        }
        // Ids start at 1 and count up, so two listens answer "1" and then "2". A removed id is not
        // handed out again.
        const std::uint64_t id = listeners.next_++;
        listeners.listeners_.emplace(id, event->as_string());
        reply.resolve(std::to_string(id));
        return;
    }
    if (name == "host:event.unlisten") {
        const json::Value* id = args.find("id");
        // An unknown id, or an id whose kind is not unsigned_integer, removes nothing. The call
        // still resolves "null".
        if (id != nullptr && id->kind() == json::Kind::unsigned_integer) {
            listeners.listeners_.erase(id->as_unsigned());
        }
        reply.resolve("null");
        return;
    }
    if (name == "host:window.is_maximized") {
        reply.resolve(controls.is_maximized() ? "true" : "false");
        return;
    }
    // Any name not listed below also resolves "null" and does nothing.
    reply.resolve("null");
    if (name == "host:window.close") {
        controls.close_window();
    } else if (name == "host:window.minimize") {
        controls.minimize_window();
    } else if (name == "host:window.toggle_maximize" ||
               name == "host:window.internal_toggle_maximize") {
        controls.toggle_maximize();
    } else if (name == "host:window.set_fullscreen") {
        controls.set_fullscreen(boolean_argument(args, "on"));
    } else if (name == "host:window.start_dragging") {
        controls.start_dragging();
    }
}

HostCommandHandler window_commands(std::weak_ptr<CommandWindows> windows, std::string label) {
    return [windows = std::move(windows), label = std::move(label)](
               std::string_view name, const json::Value& args, Reply reply) {
        // If the host is gone, the lock gives null and the call is rejected as a closed window.
        const std::shared_ptr<CommandWindows> host = windows.lock();
        // Held while it runs: closing may drop the host's own handle.
        const std::shared_ptr<CommandWindow> target = host ? host->command_window(label) : nullptr;
        if (!target) {
            reply.reject_text("the window is closed");
            return;
        }
        target->host_command(name, args, std::move(reply));
    };
}

}  // namespace nurvo::webview
