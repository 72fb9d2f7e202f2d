#pragma once
// The host's own page commands, the same on every system: the pages' event listeners of one
// window ("host:event.listen", "host:event.unlisten") and its window controls
// ("host:window.*"), which each system's window carries out.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "shell/webview/invoke.h"

namespace nurvo::webview {

class WindowControls {
  public:
    virtual ~WindowControls() = default;
    virtual void close_window() = 0;
    virtual void minimize_window() = 0;
    virtual void toggle_maximize() = 0;
    virtual bool is_maximized() = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void start_dragging() = 0;

  protected:
    WindowControls() = default;
    WindowControls(const WindowControls&) = default;
    WindowControls& operator=(const WindowControls&) = default;
};

// Which events a window's current document listens to, by listener id.
class EventListeners {
  public:
    bool listens_to(std::string_view event) const;
    // A new document: its listeners are gone.
    void clear() noexcept { listeners_.clear(); }

  private:
    friend void run_host_command(std::string_view, const json::Value&, Reply, EventListeners&,
                                 WindowControls&);
    std::map<std::uint64_t, std::string> listeners_;  // id -> event
    std::uint64_t next_ = 1;
};

// A system's web window, as the host's commands reach it.
class CommandWindow {
  public:
    virtual ~CommandWindow() = default;
    // The host commands of the pages ("host:window.*", "host:event.*").
    virtual void host_command(std::string_view name, const json::Value& args, Reply reply) = 0;

  protected:
    CommandWindow() = default;
    CommandWindow(const CommandWindow&) = default;
    CommandWindow& operator=(const CommandWindow&) = default;
};

// A system's host, as it finds its open windows for the host's commands.
class CommandWindows {
  public:
    virtual ~CommandWindows() = default;
    // On the loop: the open window `label`, or null.
    virtual std::shared_ptr<CommandWindow> command_window(std::string_view label) = 0;

  protected:
    CommandWindows() = default;
    CommandWindows(const CommandWindows&) = default;
    CommandWindows& operator=(const CommandWindows&) = default;
};

// The host's commands of the calls from the window `label`: run by that window while `windows`
// lives and holds it, else answered "the window is closed".
HostCommandHandler window_commands(std::weak_ptr<CommandWindows> windows, std::string label);

// Answers one of the host's commands for an open window. The window commands are answered
// before they act: closing ends the page that waits for the answer.
void run_host_command(std::string_view name, const json::Value& args, Reply reply,
                      EventListeners& listeners, WindowControls& controls);

}  // namespace nurvo::webview
