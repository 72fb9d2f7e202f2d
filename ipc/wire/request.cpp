/*
 * Maps Request to and from JSON tagged by "cmd", whose text is picked by the variant's index in
 * command_texts. The other members come from the payload's member list. OpenUrl, SaveClip and
 * SetSettings have member lists here; the other commands are written as the tag alone.
 */
#include "ipc/wire/request.h"

#include <array>

#include "core/json/record.h"
#include "ipc/wire/tagged_message.h"

namespace nurvo::ipc {
namespace {

constexpr std::array<std::string_view, 19> command_texts = {
    "ping",         "status",          "start_buffer",   "stop_buffer",
    "resume_auto",  "start_recording", "stop_recording", "toggle_recording",
    "running_apps", "monitors",        "show_window",    "open_url",
    "save_clip",    "list_clips",      "library",        "get_settings",
    "set_settings", "audio_devices",   "shutdown"};
// Keeps the names and the variant the same length. The order must match too, which this check
// cannot see.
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

std::string_view Request::command() const noexcept {
    // The variant index picks the text: SaveClip, index 12, gives "save_clip".
    return command_texts[message.index()];
}

// Commands without a member list write nothing and ignore every other member when read.
Result<std::string> Request::to_json() const {
    // The lambda is instantiated for each alternative and writes its listed members after the tag.
    return write_tagged_message(
        message, "cmd", command(), json::Layout::compact,
        [](json::Writer& out, const auto& payload) { return write_listed_payload(out, payload); });
}

Result<Request> Request::from_json(std::string_view text) {
    // On failure the reader's error is passed up unchanged, and the header's comment says it is
    // sent back to the client.
    auto message =
        read_tagged_message<Message>(text, "cmd", "internally tagged enum Request", command_names,
                                     [](const json::Tagged& tagged, auto& payload) {
                                         return read_listed_payload(tagged, payload);
                                     });
    if (!message) {
        return fail(std::move(message.error()));
    }
    // Only a message whose tag and payload both read successfully becomes a Request.
    return Request{std::move(*message)};
}

}  // namespace nurvo::ipc
