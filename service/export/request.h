#pragma once
// An export request from the window and the answer of an export: a range of a library clip, how
// it is exported and where the result goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/support/result.h"
#include "export/job.h"

namespace nurvo::service::exporter {

using ::nurvo::exporter::ExportMode;
using ::nurvo::exporter::Outcome;

// Where the result goes: a new clip, the clip itself (its old file to the Recycle Bin), a file
// in "Exports" put on the clipboard, or a path the user chose.
enum class ExportTarget : std::uint8_t { library, replace, clipboard, file };
// Where in the window the export was started; only editor exports pause while a game runs.
enum class ExportSource : std::uint8_t { library, editor };

std::string_view to_text(ExportTarget target) noexcept;
std::string_view to_text(ExportSource source) noexcept;
// The names of the log line: Full, Compact; Library, Replace, Clipboard, File.
std::string_view log_name(ExportMode mode) noexcept;
std::string_view log_name(ExportTarget target) noexcept;

struct ExportRequest {
    std::string id;  // the source clip's id (its file name in the clips folder)
    std::uint64_t start_ms = 0;
    std::optional<std::uint64_t> end_ms;  // none: the end of the clip
    ExportMode mode = ExportMode::full;
    ExportTarget target = ExportTarget::library;
    std::optional<std::string> dest;  // the file to write, for the "file" target
    ExportSource source = ExportSource::library;

    // Start 0 and no end; a range ending at the clip's exact length is not the whole clip.
    bool whole_clip() const noexcept { return start_ms == 0 && !end_ms; }

    static constexpr std::string_view expecting = "struct ExportRequest";
};

// A request from its JSON value: an object with the members above (id, start_ms, mode and
// target required; source absent = library, null refused), or an array of the first six or
// all seven values in that order. Enumerations are their names, or a one-member object of the
// name holding null.
Result<ExportRequest> read_request(const json::Value& value, json::Form form);

struct ExportOutput {
    std::string path;               // the written file
    std::optional<std::string> id;  // the clip id for "library" and "replace"
    Outcome outcome;
};

}  // namespace nurvo::service::exporter
