#pragma once
// The open windows of a system's host by label, and what every system's host answers from them
// alike: the window logic's lookups and the user's formats (window::WindowHost), the windows of
// the host's page commands (CommandWindows), the native windows, and the events sent to the
// pages that listen. A host derives from it with its own web window, which offers
// `listens_to(event)` and `run_script(script)`, and says how work reaches its loop.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/support/result.h"
#include "media/window_handle.h"
#include "shell/webview/host_commands.h"
#include "shell/webview/host_script.h"
#include "shell/webview/native_host.h"
#include "shell/webview/native_windows.h"
#include "shell/window/host.h"
#include "shell/window/user_formats.h"

namespace nurvo::webview {

template <class WebWindow>
class WindowRegistry : public WebViewHost, public CommandWindows {
  public:
    using Windows = std::map<std::string, std::shared_ptr<WebWindow>, std::less<>>;

    std::shared_ptr<window::Window> find(std::string_view label) override {
        return web_window(label);
    }

    std::shared_ptr<CommandWindow> command_window(std::string_view label) override {
        return web_window(label);
    }

    std::optional<media::WindowHandle> native_window(std::string_view label) const override {
        return native_windows_.find(label);
    }

    std::optional<std::string> time_format() override { return window::user_formats().time; }
    std::optional<std::string> date_format() override { return window::user_formats().date; }

    // From any thread; the windows are asked on the loop, so a document that began listening
    // meanwhile gets the event. A host that is gone by then sends nothing.
    Result<void> emit(std::string_view event, std::string payload_json) final {
        post_to_loop([weak = weak_registry(), event = std::string(event),
                      payload = std::move(payload_json)] {
            if (const auto registry = weak.lock()) {
                registry->deliver(event, payload);
            }
        });
        return {};  // no window, or no listener, is success
    }

  protected:
    WindowRegistry() = default;

    // Runs `work` on the loop's thread.
    virtual void post_to_loop(std::function<void()> work) = 0;
    // This host, for work that must not outlive it.
    virtual std::weak_ptr<WindowRegistry> weak_registry() = 0;

    // On the loop: `window` is open as `label` (in place of an earlier one); `native`, its
    // native window when it has one.
    void add(const std::string& label, std::shared_ptr<WebWindow> window,
             std::optional<media::WindowHandle> native) {
        windows_.insert_or_assign(label, std::move(window));
        if (native) {
            native_windows_.remember(label, *native);
        }
    }

    // On the loop: the open window `label`, or null.
    std::shared_ptr<WebWindow> web_window(std::string_view label) const {
        const auto found = windows_.find(label);
        return found == windows_.end() ? nullptr : found->second;
    }

    // On the loop: the first open window, by label, that `matches`; or null.
    template <class Match>
    WebWindow* web_window_where(Match matches) const {
        for (const auto& [label, window] : windows_) {
            if (matches(*window)) {
                return window.get();
            }
        }
        return nullptr;
    }

    // On the loop: `label` is open no longer. Returns its window, or null: the window may be
    // destroyed when the caller lets go of it.
    std::shared_ptr<WebWindow> remove(std::string_view label) {
        native_windows_.forget(label);
        const auto found = windows_.find(label);
        if (found == windows_.end()) {
            return nullptr;
        }
        std::shared_ptr<WebWindow> window = std::move(found->second);
        windows_.erase(found);
        return window;
    }

    // Every open window, handed over (a closing host releases them where they belong).
    Windows take_windows() { return std::exchange(windows_, Windows{}); }

  private:
    // On the loop: the script that hands the event to a page runs in every window that listens.
    void deliver(const std::string& event, std::string_view payload_json) const {
        const std::string script = deliver_script(event, payload_json);
        for (const auto& [label, window] : windows_) {
            if (window->listens_to(event)) {
                window->run_script(script);
            }
        }
    }

    Windows windows_;
    NativeWindows native_windows_;
};

}  // namespace nurvo::webview
