/*
 * Converts ClipKind to and from its text; clip_kind_from_text tries each kind against to_text, so
 * the two agree, and any other text, including other letter cases, gives no value.
 */
#include "core/library/state.h"

namespace nurvo::library {

std::string_view to_text(ClipKind kind) noexcept {
    switch (kind) {
        case ClipKind::clip:
            return "clip";
        case ClipKind::session:
            return "session";
        case ClipKind::other:
            break;
    }
    return "other";
}

std::optional<ClipKind> clip_kind_from_text(std::string_view text) noexcept {
    for (ClipKind kind : {ClipKind::clip, ClipKind::session, ClipKind::other}) {
        if (text == to_text(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace nurvo::library
