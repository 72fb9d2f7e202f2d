// Writing the settings record as compact or pretty JSON: every key in list order, an absent
// text as null.

#include "core/config/config.h"
#include "core/config/members.h"
#include "core/json/members.h"
#include "core/json/writer.h"
#include "core/support/utf8.h"

namespace nurvo::config {

// The sections and custom games, found by the member writer.
template <Listed Record>
void write_json(json::Writer& out, const Record& record) {
    json::write_object(out, record);
}

// The mode, and the number for a mode that has one.
void write_json(json::Writer& out, const Cleanup& cleanup) {
    out.begin_object();
    out.key(cleanup_mode_key);
    out.string(to_text(cleanup.mode));
    if (cleanup.mode != CleanupMode::never) {
        out.key(cleanup_value_key);
        out.unsigned_integer(cleanup.value);
    }
    out.end_object();
}

Result<void> Config::to_json(json::Writer& out) const {
    // The folder is the one text that may come from outside the readers (a folder picker).
    if (storage.clips_dir && !utf8::is_valid(*storage.clips_dir)) {
        return fail("path contains invalid UTF-8 characters");
    }
    json::write_object(out, *this);
    return {};
}

Result<void> write_json(json::Writer& out, const Config& config) {
    return config.to_json(out);
}

Result<void> Config::to_json(std::string& out) const {
    json::Writer writer(out, json::Layout::compact);
    return to_json(writer);
}

Result<void> Config::to_json_pretty(std::string& out) const {
    json::Writer writer(out, json::Layout::pretty);
    return to_json(writer);
}

}  // namespace nurvo::config
