/*
 * Turns hotkey requests into extra shortcuts that add Ctrl, Shift or both to each requested key,
 * and builds the message shown for a refused shortcut. plan_variants works through the requests in
 * order and numbers each accepted variant from first_variant_id by its position in the plan, so
 * the ids stay consecutive however many additions are skipped.
 */
#include "media/hotkeys/variant_plan.h"

#include <fmt/format.h>

#include <algorithm>

namespace nurvo::hotkeys {

std::vector<PlannedVariant> plan_variants(std::span<const HotkeyRequest> requests) {
    using config::Modifier;
    using config::Modifiers;
    const Modifiers additions[] = {Modifier::ctrl, Modifier::shift,
                                   Modifier::ctrl | Modifier::shift};
    std::vector<PlannedVariant> plan;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const config::Shortcut& shortcut = requests[index].shortcut;
        for (const Modifiers addition : additions) {
            // Any shared bit skips the addition. For example, Ctrl+K shares Ctrl with both Ctrl
            // and Ctrl+Shift, so only the Shift addition is left, giving Ctrl+Shift+K.
            if ((shortcut.modifiers.bits() & addition.bits()) != 0) {
                continue;
            }
            const config::Shortcut variant{shortcut.key, shortcut.modifiers | addition};
            if (!variant.check_allowed()) {
                continue;
            }
            const auto same = [&](const auto& other) { return other.shortcut == variant; };
            // The check covers every request, later ones too, and all variants accepted so far.
            // This is why Alt+F10 loses its Ctrl variant when Ctrl+Alt+F10 is requested beside it.
            if (std::ranges::any_of(requests, same) || std::ranges::any_of(plan, same)) {
                continue;
            }
            plan.push_back(
                PlannedVariant{first_variant_id + static_cast<int>(plan.size()), index, variant});
        }
    }
    return plan;
}

std::string already_used_text(const config::Shortcut& shortcut, std::string_view reason) {
    return fmt::format("{} is already used by another app ({})", shortcut.display(), reason);
}

}  // namespace nurvo::hotkeys
