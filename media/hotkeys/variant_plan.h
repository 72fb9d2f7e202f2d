#pragma once
// The extra shortcuts registered beside the requested ones: the same key with Ctrl, Shift or
// both added, so that an action also fires while those keys are held on top of its own
// modifiers. Pure functions, shared by every platform's hotkey thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/shortcut.h"
#include "media/hotkeys/hotkey_backend.h"

namespace nurvo::hotkeys {

// Variant ids start here, one per accepted variant, so they never meet the requests' ids.
inline constexpr int first_variant_id = 256;

// The hotkey id of request number `index`, counted from 0.
constexpr int primary_id(std::size_t index) noexcept {
    return static_cast<int>(index) + 1;
}

struct PlannedVariant {
    int id = 0;
    std::size_t request = 0;  // the index of the request it belongs to
    config::Shortcut shortcut;

    friend bool operator==(const PlannedVariant&, const PlannedVariant&) = default;
};

// For each request in order (also one whose own registration will fail) the additions Ctrl,
// Shift and Ctrl+Shift, in that order. An addition is skipped when the shortcut already holds
// any of its bits, when the settings would not allow the variant, or when the variant equals a
// requested shortcut or an earlier variant.
std::vector<PlannedVariant> plan_variants(std::span<const HotkeyRequest> requests);

// "{shortcut} is already used by another app ({reason})", the text of a refused shortcut
// whatever the system's reason.
std::string already_used_text(const config::Shortcut& shortcut, std::string_view reason);

}  // namespace nurvo::hotkeys
