#pragma once
// Files dropped onto the main window: offered to the pages (so that they may import them), then
// announced to them with the window's own event.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace nurvo::grants {

inline constexpr std::string_view drop_event = "host:drag-drop";

// Hands an event's JSON payload to every page.
using EmitEvent = std::function<void(std::string_view event, std::string payload_json)>;

// Offers `paths` in their order through the application's Grants, then emits
// "host:drag-drop" with {"paths":[their texts]} (not valid UTF-8 replaced by U+FFFD), so an
// import the event starts is accepted. Without a registered Grants the process ends: it is
// registered before any window exists.
void record_dropped_paths(const app::App& app, const std::vector<std::filesystem::path>& paths,
                          const EmitEvent& emit);

// {"paths":[...]}
std::string drop_payload(const std::vector<std::filesystem::path>& paths);

}  // namespace nurvo::grants
