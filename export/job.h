#pragma once
// The export job a worker runs and the outcome it reports: their records and JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/support/result.h"

namespace nurvo::exporter {

// How a range is exported: its samples copied as they are, or re-encoded to fit a byte limit.
enum class ExportMode : std::uint8_t { full, compact };

std::string_view to_text(ExportMode mode) noexcept;

// The limit of a compact export whose job names none.
inline constexpr std::uint64_t default_max_bytes = 20'000'000;

struct Job {
    std::string input;   // UTF-8 path of the source clip
    std::string output;  // UTF-8 path of the file to create; an existing file is replaced
    std::uint64_t start_ms = 0;
    std::optional<std::uint64_t> end_ms;  // none: the end of the clip
    ExportMode mode = ExportMode::full;
    std::optional<std::uint64_t> max_bytes;  // none: default_max_bytes

    std::uint64_t byte_limit() const noexcept { return max_bytes.value_or(default_max_bytes); }

    // The reader's descriptions of the record in its error texts.
    static constexpr std::string_view expecting = "struct Job";
};

// A job from its JSON text: an object with the members above (input, output, start_ms and mode
// required; others skipped) or an array of the six values in that order. The mode is "full" or
// "compact", or an object whose one member is named so and holds null.
Result<Job> parse_job(std::string_view text);

// The job's compact JSON text, members in order.
std::string job_json(const Job& job);

struct Outcome {
    std::uint64_t bytes = 0;        // size of the written file
    std::uint64_t duration_ms = 0;  // of the written file
    bool reencoded = false;
    std::optional<std::string> detail;  // "{w}×{h} · {fps} fps" for a re-encode
};

// Reads the mode from a parsed value (the pages' export requests read it this way too).
Result<ExportMode> read_mode(const json::Value& value);

}  // namespace nurvo::exporter
