/*
 * Writes BuildInfo as compact JSON and wraps it in the script that sets window.NURVO_BUILD. The
 * keys are written by hand in ascending byte order, so a new field must be placed where it sorts.
 */
#include "shell/window/build_info.h"

#include "core/json/writer.h"

namespace nurvo::window {
namespace {

// An unknown day-first or 12-hour choice is written as JSON null rather than false, so a page can
// tell "unknown" apart from "no".
void optional_boolean(json::Writer& writer, const std::optional<bool>& value) {
    if (value) {
        writer.boolean(*value);
    } else {
        writer.null();
    }
}

}  // namespace

std::string build_info_json(const BuildInfo& info) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("account");
    writer.boolean(info.account);
    writer.key("dayFirst");
    optional_boolean(writer, info.day_first);
    writer.key("discord");
    writer.boolean(info.discord);
    writer.key("hour12");
    optional_boolean(writer, info.hour12);
    writer.key("key");
    writer.string(info.key);
    writer.key("name");
    writer.string(info.name);
    writer.key("version");
    writer.string(info.version);
    writer.end_object();
    return out;
}

std::string init_script(const BuildInfo& info) {
    return "window.NURVO_BUILD = " + build_info_json(info) + ";";
}

}  // namespace nurvo::window
