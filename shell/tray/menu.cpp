/*
 * Builds the menu top to bottom as seven items and three separators. The first item is disabled
 * and shows the status text; the record and pause labels come from the status.
 */
#include "shell/tray/menu.h"

namespace nurvo::tray {

std::vector<MenuEntry> menu_entries(const TrayStatus& status, std::string_view product) {
    const std::string name(product);
    const auto entry = [](std::string_view id, std::string label, bool enabled) {
        return MenuEntry{false, std::string(id), std::move(label), enabled};
    };
    // Separators carry an empty id and no label, and are never enabled.
    const MenuEntry separator{true, {}, {}, false};
    return {
        entry(item::state, status.text, false),
        separator,
        entry(item::open, "Open " + name, true),
        separator,
        entry(item::save, "Save clip", true),
        entry(item::record, std::string(status.record_label), true),
        entry(item::pause, std::string(status.pause_label), true),
        entry(item::folder, "Open clips folder", true),
        separator,
        entry(item::quit, "Quit " + name, true),
    };
}

}  // namespace nurvo::tray
