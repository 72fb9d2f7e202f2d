/*
 * Records paths dropped on the window. They are first offered to the registered Grants state, then
 * announced by an event whose payload is a compact JSON object {"paths":[...]}, with each path
 * converted to UTF-8 and invalid sequences replaced. Grants must be registered before a drop, or
 * the call panics.
 */
#include "shell/grants/dropped_paths.h"

#include "core/crash/panic.h"
#include "core/json/writer.h"
#include "core/os/file.h"
#include "core/support/utf8.h"
#include "shell/grants/grants.h"

namespace nurvo::grants {

std::string drop_payload(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("paths");
    writer.begin_array();
    for (const std::filesystem::path& path : paths) {
        writer.string(utf8::replace_invalid(os::path_to_utf8(path)));
    }
    writer.end_array();
    writer.end_object();
    return out;
}

void record_dropped_paths(const app::App& app, const std::vector<std::filesystem::path>& paths,
                          const EmitEvent& emit) {
    const std::shared_ptr<Grants> grants = app.state<Grants>();
    if (!grants) {
        crash::panic("state `Nurvo::grants::Grants` is not registered");
    }
    grants->offer_paths(paths);
    emit(drop_event, drop_payload(paths));
}

}  // namespace nurvo::grants
