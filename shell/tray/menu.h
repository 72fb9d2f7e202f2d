#pragma once
// The tray menu's ten entries, top to bottom, and the identifier of the one tray icon.

#include <string>
#include <string_view>
#include <vector>

#include "shell/tray/status.h"

namespace nurvo::tray {

inline constexpr std::string_view tray_id = "nurvo";

// Item ids, compared as whole texts.
namespace item {
inline constexpr std::string_view state = "state";
inline constexpr std::string_view open = "open";
inline constexpr std::string_view save = "save";
inline constexpr std::string_view record = "record";
inline constexpr std::string_view pause = "pause";
inline constexpr std::string_view folder = "folder";
inline constexpr std::string_view quit = "quit";
}  // namespace item

struct MenuEntry {
    bool separator = false;
    std::string id;  // empty for a separator
    std::string label;
    bool enabled = false;

    bool operator==(const MenuEntry&) const = default;
};

// The entries with the labels of `status`; `product` fills "Open {}" and "Quit {}".
std::vector<MenuEntry> menu_entries(const TrayStatus& status, std::string_view product);

}  // namespace nurvo::tray
