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

}  // namespace

// The payloads: the members after "kind".

void visit(auto& v, json::Of<Response::Pong> auto& pong) {
    v.name("struct variant Response::Pong");
    v("version", pong.version, json::required);
    v("protocol", pong.protocol, json::required);
}

void visit(auto& v, json::Of<Response::Clips> auto& clips) {
    v.name("struct variant Response::Clips");
    v("clips", clips.clips, json::required);
}

void visit(auto& v, json::Of<Response::Library> auto& library) {
    v.name("struct variant Response::Library");
    v("listing", library.listing, json::required);
}

void visit(auto& v, json::Of<Response::Settings> auto& settings) {
    v.name("struct variant Response::Settings");
    v("settings", settings.settings, json::required);
    v("warnings", settings.warnings, json::required);
}

void visit(auto& v, json::Of<Response::AudioDevices> auto& devices) {
    v.name("struct variant Response::AudioDevices");
    v("devices", devices.devices, json::required);
}

void visit(auto& v, json::Of<Response::Recording> auto& recording) {
    v.name("struct variant Response::Recording");
    v("clip", recording.clip);  // absent: stopped without a file
}

void visit(auto& v, json::Of<Response::RunningApps> auto& apps) {
    v.name("struct variant Response::RunningApps");
    v("apps", apps.apps, json::required);
}

void visit(auto& v, json::Of<Response::Monitors> auto& monitors) {
    v.name("struct variant Response::Monitors");
    v("monitors", monitors.monitors, json::required);
}

void visit(auto& v, json::Of<Response::Error> auto& error) {
    v.name("struct variant Response::Error");
    v("message", error.message, json::required);
}

namespace {

// A payload without a member list has no members: nothing is written, and every member of the
// message but the tag is ignored when read.
template <class Payload>
Result<void> write_payload(json::Writer& out, const Payload& payload) {
    if constexpr (requires(json::MemberWriter & writer) { visit(writer, payload); }) {
        json::MemberWriter writer(out, false);
        visit(writer, payload);
        return std::move(writer.result());
    } else {
        return {};
    }
}

// Status and Clip: the record's own members inline after "kind".
Result<void> write_payload(json::Writer& out, const Status& status) {
    write_members(out, status);
    return {};
}

Result<void> write_payload(json::Writer& out, const ClipEntry& clip) {
    write_members(out, clip);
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

template <class Payload>
Result<void> read_payload_of(const json::Tagged& message, Payload& payload) {
    if constexpr (requires(json::FieldList & fields) { visit(fields, payload); }) {
        return read_visited_payload(message, payload);
    } else {
        return {};
    }
}

Result<void> read_payload_of(const json::Tagged& message, Status& status) {
    return read_payload(message, "struct variant Response::Status", status);
}

Result<void> read_payload_of(const json::Tagged& message, ClipEntry& clip) {
    return read_payload(message, "struct variant Response::Clip", clip);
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
