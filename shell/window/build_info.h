#pragma once
// The build object the pages read: window.NURVO_BUILD, set by a script the web view runs at the
// start of every document of the window's top frame.

#include <optional>
#include <string>

namespace nurvo::window {

struct BuildInfo {
    bool account = false;  // no account features in this build
    std::optional<bool> day_first;
    bool discord = false;  // a Discord application id is compiled in
    std::optional<bool> hour12;
    std::string key;      // the build-flavour text, trimmed ("production")
    std::string name;     // the product name
    std::string version;  // "1.1.0"
};

// Compact JSON, keys in ascending byte order.
std::string build_info_json(const BuildInfo& info);

// "window.NURVO_BUILD = {json};"
std::string init_script(const BuildInfo& info);

}  // namespace nurvo::window
