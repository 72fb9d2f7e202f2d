#pragma once
// What the web engine's helper processes (the page's process, the network process) print on
// standard error, as lines of the program's log. The engine prints some notes again for every
// video it plays, so each distinct line is logged once. GLib's prefix ("** (WebKitWebProcess:412):
// WARNING **: 07:51:01.630: ") gives the level and the domain; the process id and the time are
// left out, so that a repeated message reads as the same line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/log/log.h"

namespace nurvo::webview {

// The target of a printed line that carries no GLib domain.
inline constexpr std::string_view engine_target = "WebKit";

struct EngineLine {
    log::Level level = log::Level::info;
    std::string target;
    std::string message;
};

// One printed line (without its end) as a log line; a blank line: none.
std::optional<EngineLine> read_engine_line(std::string_view line);

class EngineLines {
  public:
    // The longest line kept whole; a longer one is logged in pieces of this size.
    static constexpr std::size_t longest_line = 8192;
    // How many distinct lines are remembered; lines beyond are logged every time.
    static constexpr std::size_t remembered_lines = 512;

    // Bytes as they were read: whole lines are logged, a partial one waits for its end.
    void feed(std::string_view bytes);
    // The output ended: a last line without its end is logged.
    void finish();

  private:
    void take(std::string_view line);

    std::string pending_;
    std::unordered_set<std::string> seen_;
};

}  // namespace nurvo::webview
