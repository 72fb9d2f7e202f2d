#pragma once
// The clip viewer's export: the request handed to the service's export control with the save
// dialog's file for the "file" target, its progress turned into throttled "export-progress"
// events, the written file recorded as exported, and the answer the page gets.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/window_handle.h"
#include "service/export/export.h"
#include "service/export/request.h"
#include "shell/grants/grants.h"

namespace nurvo::library_commands {

inline constexpr std::string_view export_progress_event = "export-progress";
inline constexpr std::string_view export_dialog_title = "Export the clip in full quality";

// Hands an event's JSON payload to every page; failures are ignored.
using Emit = std::function<void(std::string_view event, std::string payload_json)>;

// The file name the save dialog suggests: from the page's `dest` when given, else the clip id;
// its last path part, the characters Windows forbids and control characters made "-", blanks
// trimmed, trailing dots dropped, one exact ".mp4" ending removed, "Nurvo clip" when nothing is
// left; then ".mp4".
std::string suggested_export_name(const service::exporter::ExportRequest& request);

// The progress callback of one export: the first report, rises of at least 0.01, the value 1,
// each pause (with the progress reached) and the first report after it become events
// {"job":..,"p":..[,"paused":true]}. A value that is not finite is written as null and never
// counts as progress reached.
service::exporter::ProgressCallback export_progress_callback(std::string job, Emit emit);

// The whole command: the ExportResult's JSON or the failure text.
Result<std::string> export_command(service::exporter::Exports& exports, grants::Grants& grants,
                                   std::string_view job, service::exporter::ExportRequest request,
                                   const Emit& emit, std::optional<media::WindowHandle> owner);
// Ends the running export `job`, if any: null.
Result<std::string> cancel_export_command(service::exporter::Exports& exports,
                                          std::string_view job);

}  // namespace nurvo::library_commands
