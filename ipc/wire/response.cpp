#include "ipc/wire/response.h"

#include <array>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/library/listing_json.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/payload.h"
#include "ipc/wire/variant_index.h"

namespace nurvo::ipc {
namespace {

constexpr std::array<std::string_view, 13> kind_texts = {
    "ok",           "pong",     "status",        "clip",      "clips",
    "library",      "settings", "audio_devices", "recording", "recording_started",
    "running_apps", "monitors", "error"};
static_assert(kind_texts.size() == std::variant_size_v<Response::Message>);
constexpr json::VariantNames kind_names{kind_texts, kind_texts, {}, 0};

constexpr auto required = json::Absence::required;

template <class Record>
void write_list(json::Writer& out, std::string_view key, const std::vector<Record>& records) {
    out.key(key);
    out.begin_array();
    for (const Record& record : records) {
        write_json(out, record);
    }
    out.end_array();
}

// Payloads: the members after "kind".
template <class Empty>
Result<void> write_payload(json::Writer&, const Empty&) {
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Pong& pong) {
    out.key("version");
    out.string(pong.version);
    out.key("protocol");
    out.unsigned_integer(pong.protocol);
    return {};
}

Result<void> write_payload(json::Writer& out, const Status& status) {
    write_members(out, status);
    return {};
}

Result<void> write_payload(json::Writer& out, const ClipEntry& clip) {
    write_members(out, clip);
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Clips& clips) {
    write_list(out, "clips", clips.clips);
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Library& library) {
    out.key("listing");
    library::write_json(out, library.listing);
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Settings& settings) {
    out.key("settings");
    if (auto written = settings.settings.to_json(out); !written) {
        return written;
    }
    out.key("warnings");
    out.begin_array();
    for (const std::string& warning : settings.warnings) {
        out.string(warning);
    }
    out.end_array();
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::AudioDevices& devices) {
    write_list(out, "devices", devices.devices);
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Recording& recording) {
    out.key("clip");
    if (recording.clip) {
        write_json(out, *recording.clip);
    } else {
        out.null();
    }
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::RunningApps& apps) {
    write_list(out, "apps", apps.apps);
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Monitors& monitors) {
    write_list(out, "monitors", monitors.monitors);
    return {};
}

Result<void> write_payload(json::Writer& out, const Response::Error& error) {
    out.key("message");
    out.string(error.message);
    return {};
}

Result<std::string> write(const Response& response, json::Layout layout) {
    std::string text;
    text.reserve(128);
    json::Writer out(text, layout);
    out.begin_object();
    out.key("kind");
    out.string(response.kind());
    auto written = std::visit([&](const auto& payload) { return write_payload(out, payload); },
                              response.message);
    if (!written) {
        return fail(std::move(written.error()));
    }
    out.end_object();
    return text;
}

template <class Empty>
Result<void> read_payload_of(const json::Tagged&, Empty&) {
    return {};
}

Result<void> read_payload_of(const json::Tagged& message, Response::Pong& pong) {
    return read_payload(message, "struct variant Response::Pong", [&](Completeness) {
        return std::vector<json::Field>{{"version", pong.version, required},
                                        {"protocol", pong.protocol, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Status& status) {
    return read_payload(message, "struct variant Response::Status",
                        [&](Completeness rule) { return status_fields(status, rule); });
}

Result<void> read_payload_of(const json::Tagged& message, ClipEntry& clip) {
    return read_payload(message, "struct variant Response::Clip",
                        [&](Completeness) { return clip_entry_fields(clip); });
}

Result<void> read_payload_of(const json::Tagged& message, Response::Clips& clips) {
    return read_payload(message, "struct variant Response::Clips", [&](Completeness) {
        return std::vector<json::Field>{{"clips", clips.clips, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::Library& library) {
    return read_payload(message, "struct variant Response::Library", [&](Completeness) {
        return std::vector<json::Field>{{"listing", library.listing, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::Settings& settings) {
    return read_payload(message, "struct variant Response::Settings", [&](Completeness) {
        return std::vector<json::Field>{{"settings", settings.settings, required},
                                        {"warnings", settings.warnings, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::AudioDevices& devices) {
    return read_payload(message, "struct variant Response::AudioDevices", [&](Completeness) {
        return std::vector<json::Field>{{"devices", devices.devices, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::Recording& recording) {
    return read_payload(message, "struct variant Response::Recording", [&](Completeness rule) {
        const auto absence = rule == Completeness::all_required ? required : json::Absence::keep;
        return std::vector<json::Field>{{"clip", recording.clip, absence}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::RunningApps& apps) {
    return read_payload(message, "struct variant Response::RunningApps", [&](Completeness) {
        return std::vector<json::Field>{{"apps", apps.apps, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::Monitors& monitors) {
    return read_payload(message, "struct variant Response::Monitors", [&](Completeness) {
        return std::vector<json::Field>{{"monitors", monitors.monitors, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Response::Error& error) {
    return read_payload(message, "struct variant Response::Error", [&](Completeness) {
        return std::vector<json::Field>{{"message", error.message, required}};
    });
}

}  // namespace

std::string_view Response::kind() const noexcept {
    return kind_texts[message.index()];
}

Result<std::string> Response::to_json() const {
    return write(*this, json::Layout::compact);
}

Result<std::string> Response::to_json_pretty() const {
    return write(*this, json::Layout::pretty);
}

Result<Response> Response::from_json(std::string_view text) {
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    auto tagged = json::read_tagged(*tree, "kind", "internally tagged enum Response", kind_names);
    if (!tagged) {
        return fail(std::move(tagged.error()));
    }
    Response response{make_alternative<Message>(tagged->variant)};
    auto read = std::visit([&](auto& payload) { return read_payload_of(*tagged, payload); },
                           response.message);
    if (!read) {
        return fail(std::move(read.error()));
    }
    return response;
}

}  // namespace nurvo::ipc
