/*
 * Builds the one-line status text of a capture: the backend name, the target, the source and
 * output sizes, the frame rate, the encoder description and any notes in brackets.
 */
#include "media/video/status_text.h"

#include <fmt/format.h>

namespace nurvo::video {

std::string target_text(const CaptureTarget& target) {
    struct Text {
        std::string operator()(const CaptureTarget::PrimaryMonitor&) const {
            return "primary monitor";
        }
        std::string operator()(const CaptureTarget::Monitor& monitor) const {
            return fmt::format("monitor {}", monitor.device_name);
        }
        std::string operator()(const CaptureTarget::Window& window) const {
            return fmt::format("window 0x{:X}", static_cast<std::uint64_t>(window.handle));
        }
    };
    // std::visit calls the Text overload that matches whichever target type the variant holds.
    return std::visit(Text{}, target.value);
}

std::vector<std::string> CaptureNotes::in_order() const {
    std::vector<std::string> out;
    // Notes always come in the fixed order refresh, window, backend, whatever order they were set
    // in; unset ones are skipped.
    for (const std::optional<std::string>* note : {&refresh, &window, &backend}) {
        if (*note) {
            out.push_back(**note);
        }
    }
    return out;
}

std::string status_text(const StatusFacts& facts) {
    const std::vector<std::string> notes = facts.notes.in_order();
    // With no notes this part is empty, so no empty brackets appear; two notes read " [a; b]".
    const std::string notes_part =
        notes.empty() ? std::string() : fmt::format(" [{}]", fmt::join(notes, "; "));
    return fmt::format("{} ({}) {}\u00D7{} \u2192 {}\u00D7{} @ {} fps \u2192 {}{}",
                       facts.backend_name, target_text(facts.target), facts.source.width,
                       facts.source.height, facts.output.width, facts.output.height, facts.fps,
                       facts.encoder_description, notes_part);
}

}  // namespace nurvo::video
