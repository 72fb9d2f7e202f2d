#pragma once
// One line of the worker's standard output: progress, the outcome, an error or the pause state.

#include <string>
#include <string_view>
#include <variant>

#include "core/support/result.h"
#include "export/job.h"

namespace nurvo::exporter {

struct ExportEvent {
    struct Progress {
        float fraction = 0.0F;
    };
    struct Done {
        Outcome outcome;
    };
    struct Error {
        std::string message;
    };
    struct Paused {
        bool paused = false;
    };
    std::variant<Progress, Done, Error, Paused> event;
};

// The event as one compact JSON object with one member ("progress", "done", "error" or
// "paused"), without the line feed. Progress is the float's own shortest text, null when not
// finite; an outcome's detail is written as null when it has none.
std::string write_event_json(const ExportEvent& event);

// One worker line read back by the parent: an object with exactly one of the four members.
// Progress is any number (null and other types are refused); the outcome is an object with
// "bytes", "duration_ms", "reencoded" and "detail" (null or a text; other members skipped) or
// an array of those four values ("struct Outcome with 4 elements").
Result<ExportEvent> parse_event(std::string_view line);

}  // namespace nurvo::exporter
