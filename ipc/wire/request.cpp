#include "ipc/wire/request.h"

#include <array>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "ipc/wire/payload.h"
#include "ipc/wire/variant_index.h"

namespace nurvo::ipc {
namespace {

constexpr std::array<std::string_view, 19> command_texts = {
    "ping",         "status",          "start_buffer",   "stop_buffer",
    "resume_auto",  "start_recording", "stop_recording", "toggle_recording",
    "running_apps", "monitors",        "show_window",    "open_url",
    "save_clip",    "list_clips",      "library",        "get_settings",
    "set_settings", "audio_devices",   "shutdown"};
static_assert(command_texts.size() == std::variant_size_v<Request::Message>);
constexpr json::VariantNames command_names{command_texts, command_texts, {}, 0};

}  // namespace

// The payloads: the members after "cmd".

void visit(auto& v, json::Of<Request::OpenUrl> auto& open) {
    v.name("struct variant Request::OpenUrl");
    v("url", open.url, json::required);
}

void visit(auto& v, json::Of<Request::SaveClip> auto& save) {
    v.name("struct variant Request::SaveClip");
    v("seconds", save.seconds);  // absent: the configured length
}

void visit(auto& v, json::Of<Request::SetSettings> auto& set) {
    v.name("struct variant Request::SetSettings");
    v("settings", set.settings, json::required);
}

namespace {

// Commands without a member list write nothing and ignore every other member when read.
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

template <class Payload>
Result<void> read_payload_of(const json::Tagged& message, Payload& payload) {
    if constexpr (requires(json::FieldList & fields) { visit(fields, payload); }) {
        return read_visited_payload(message, payload);
    } else {
        return {};
    }
}

}  // namespace

std::string_view Request::command() const noexcept {
    return command_texts[message.index()];
}

Result<std::string> Request::to_json() const {
    std::string text;
    text.reserve(128);
    json::Writer out(text, json::Layout::compact);
    out.begin_object();
    out.key("cmd");
    out.string(command());
    auto written =
        std::visit([&](const auto& payload) { return write_payload(out, payload); }, message);
    if (!written) {
        return fail(std::move(written.error()));
    }
    out.end_object();
    return text;
}

Result<Request> Request::from_json(std::string_view text) {
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    auto tagged = json::read_tagged(*tree, "cmd", "internally tagged enum Request", command_names);
    if (!tagged) {
        return fail(std::move(tagged.error()));
    }
    Request request{make_alternative<Message>(tagged->variant)};
    auto read = std::visit([&](auto& payload) { return read_payload_of(*tagged, payload); },
                           request.message);
    if (!read) {
        return fail(std::move(read.error()));
    }
    return request;
}

}  // namespace nurvo::ipc
