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

constexpr auto required = json::Absence::required;

// Payloads: the members after "cmd". Commands without one write nothing and ignore every
// other member when read.
template <class Empty>
Result<void> write_payload(json::Writer&, const Empty&) {
    return {};
}

Result<void> write_payload(json::Writer& out, const Request::OpenUrl& open) {
    out.key("url");
    out.string(open.url);
    return {};
}

Result<void> write_payload(json::Writer& out, const Request::SaveClip& save) {
    out.key("seconds");
    if (save.seconds) {
        out.unsigned_integer(*save.seconds);
    } else {
        out.null();
    }
    return {};
}

Result<void> write_payload(json::Writer& out, const Request::SetSettings& set) {
    out.key("settings");
    return set.settings.to_json(out);
}

template <class Empty>
Result<void> read_payload_of(const json::Tagged&, Empty&) {
    return {};
}

Result<void> read_payload_of(const json::Tagged& message, Request::OpenUrl& open) {
    return read_payload(message, "struct variant Request::OpenUrl", [&](Completeness) {
        return std::vector<json::Field>{{"url", open.url, required}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Request::SaveClip& save) {
    return read_payload(message, "struct variant Request::SaveClip", [&](Completeness rule) {
        const auto absence = rule == Completeness::all_required ? required : json::Absence::keep;
        return std::vector<json::Field>{{"seconds", save.seconds, absence}};
    });
}

Result<void> read_payload_of(const json::Tagged& message, Request::SetSettings& set) {
    return read_payload(message, "struct variant Request::SetSettings", [&](Completeness) {
        return std::vector<json::Field>{{"settings", set.settings, required}};
    });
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
