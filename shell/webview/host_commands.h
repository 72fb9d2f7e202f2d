#pragma once
// The host's own page commands, the same on every system: the pages' event listeners of one
// window ("host:event.listen", "host:event.unlisten") and its window controls
// ("host:window.*"), which each system's window carries out.

#include <cstdint>
#include <map>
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

// Answers one of the host's commands for an open window. The window commands are answered
// before they act: closing ends the page that waits for the answer.
void run_host_command(std::string_view name, const json::Value& args, Reply reply,
                      EventListeners& listeners, WindowControls& controls);

}  // namespace nurvo::webview
