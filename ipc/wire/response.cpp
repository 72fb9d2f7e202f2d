/*
 * Maps Response to and from JSON tagged by "kind", whose text is picked by the variant's index in
 * kind_texts. Most payloads go through their member lists. Status and ClipEntry are shared
 * records, so overloads that outrank the generic templates write and read their members inline
 * after the tag. The compact and the pretty text both come from the one write function and differ
 * only in layout.
 */
#include "ipc/wire/response.h"

#include <array>

#include "core/json/record.h"
#include "core/library/listing_json.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/tagged_message.h"

namespace nurvo::ipc {
namespace {

constexpr std::array<std::string_view, 13> kind_texts = {
    "ok",           "pong",     "status",        "clip",      "clips",
    "library",      "settings", "audio_devices", "recording", "recording_started",
    "running_apps", "monitors", "error"};
// Keeps the names and the variant the same length. The order must match too, which this check
// cannot see.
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
    // Both members are required, so a response without "warnings", even when the list would be
    // empty, is refused on reading.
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
    // Status and ClipEntry have exact non-template overloads below, and overload resolution
    // prefers those, so only those two skip this path.
    return write_listed_payload(out, payload);
}

// Status and Clip: the record's own members inline after "kind".
Result<void> write_payload(json::Writer& out, const Status& status) {
    // write_members adds no braces; the tagged writer has already opened the object and written
    // "kind".
    write_members(out, status);
    return {};
}

Result<void> write_payload(json::Writer& out, const ClipEntry& clip) {
    write_members(out, clip);
    return {};
}

Result<std::string> write(const Response& response, json::Layout layout) {
    // The generic lambda calls write_payload on each alternative's own type, so Status and
    // ClipEntry reach their inline writers.
    return write_tagged_message(
        response.message, "kind", response.kind(), layout,
        [](json::Writer& out, const auto& payload) { return write_payload(out, payload); });
}

template <class Payload>
Result<void> read_payload_of(const json::Tagged& message, Payload& payload) {
    // Payloads with a member list are read through it, and the others read nothing.
    return read_listed_payload(message, payload);
}

Result<void> read_payload_of(const json::Tagged& message, Status& status) {
    // The expectation makes length errors name the response variant instead of the record's own
    // name, "struct Status".
    return read_payload(message, "struct variant Response::Status", status);
}

Result<void> read_payload_of(const json::Tagged& message, ClipEntry& clip) {
    // The same holds here: errors say "struct variant Response::Clip" rather than the record's
    // "struct ClipEntry".
    return read_payload(message, "struct variant Response::Clip", clip);
}

}  // namespace

std::string_view Response::kind() const noexcept {
    // Recording, index 8, gives "recording"; ClipEntry, index 3, gives "clip".
    return kind_texts[message.index()];
}

Result<std::string> Response::to_json() const {
    return write(*this, json::Layout::compact);
}

Result<std::string> Response::to_json_pretty() const {
    // Produces the same tokens as to_json; only the layout passed to write differs.
    return write(*this, json::Layout::pretty);
}

Result<Response> Response::from_json(std::string_view text) {
    // The lambda's overload choice sends Status and ClipEntry to their inline readers and
    // everything else to the member lists.
    auto message = read_tagged_message<Message>(
        text, "kind", "internally tagged enum Response", kind_names,
        [](const json::Tagged& tagged, auto& payload) { return read_payload_of(tagged, payload); });
    if (!message) {
        return fail(std::move(message.error()));
    }
    return Response{std::move(*message)};
}

}  // namespace nurvo::ipc
