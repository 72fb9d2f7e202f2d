#include "media/hotkeys/threaded_hotkey_backend.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/os/thread_name.h"
#include "media/hotkeys/variant_plan.h"

namespace nurvo::hotkeys {

namespace {

// What the hotkey thread answers once it has tried every grab.
struct Reply {
    std::function<void()> wake;
    std::vector<HotkeyResult> results;
};

void hotkey_thread(const KeyGrabberFactory& factory, std::vector<HotkeyRequest> requests,
                   channel::Sender<Reply> reply, channel::Sender<HotkeyAction> actions) {
    const std::unique_ptr<KeyGrabber> grabber = factory();
    if (!grabber) {
        return;  // the reply sender goes with this frame: register answers an empty list
    }
    std::vector<std::pair<int, HotkeyAction>> bindings;
    std::vector<HotkeyResult> results;
    results.reserve(requests.size());
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const HotkeyRequest& request = requests[index];
        HotkeyResult result{request.action, std::nullopt};
        if (auto grabbed = grabber->grab(primary_id(index), request.shortcut)) {
            bindings.emplace_back(primary_id(index), request.action);
        } else {
            result.error = already_used_text(request.shortcut, grabbed.error().message);
        }
        results.push_back(std::move(result));
    }
    // A refused variant is left out silently; it has used up its id all the same.
    for (const PlannedVariant& variant : plan_variants(requests)) {
        if (grabber->grab(variant.id, variant.shortcut)) {
            bindings.emplace_back(variant.id, requests[variant.request].action);
        }
    }
    // A receiver that is gone drops the answer; the thread still waits to be stopped.
    std::ignore = reply.try_send(Reply{grabber->waker(), std::move(results)});
    reply.reset();

    while (const std::optional<int> id = grabber->next_press()) {
        const auto binding = std::ranges::find(bindings, *id, &std::pair<int, HotkeyAction>::first);
        if (binding == bindings.end()) {
            continue;
        }
        HotkeyAction action = binding->second;
        if (actions.try_send(std::move(action)) == channel::SendStatus::receiver_gone) {
            break;
        }
    }
}

}  // namespace

std::vector<HotkeyResult> ThreadedHotkeyBackend::register_hotkeys(
    std::vector<HotkeyRequest> requests, channel::Sender<HotkeyAction> actions) {
    stop();
    auto [reply_sender, reply_receiver] = channel::bounded<Reply>(1);
    try {
        thread_ =
            std::thread([factory = factory_, requests = std::move(requests),
                         reply = std::move(reply_sender), actions = std::move(actions)]() mutable {
                os::set_current_thread_name(hotkey_thread_name);
                hotkey_thread(factory, std::move(requests), std::move(reply), std::move(actions));
            });
    } catch (const std::system_error&) {
        return {};  // the start error is dropped: nothing is registered
    }
    std::optional<Reply> reply = reply_receiver.receive();
    if (!reply) {
        // The thread ended before answering; it holds nothing, so joining it is immediate.
        thread_.join();
        return {};
    }
    wake_ = std::move(reply->wake);
    return std::move(reply->results);
}

void ThreadedHotkeyBackend::stop() {
    if (!thread_.joinable()) {
        return;
    }
    if (wake_) {
        wake_();
    }
    thread_.join();
    wake_ = nullptr;
}

}  // namespace nurvo::hotkeys
