#pragma once
// A pipe message as JSON: one object whose tag member ("cmd" for a request, "kind" for a response)
// names the alternative of the message's variant, followed by that alternative's payload members.
// Included by the request and response sources, which say how each payload is written and read.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json/parse.h"
#include "core/json/writer.h"
#include "ipc/wire/payload.h"
#include "ipc/wire/variant_index.h"

namespace nurvo::ipc {

// A payload with a member list writes its members; one without writes nothing.
template <class Payload>
Result<void> write_listed_payload(json::Writer& out, const Payload& payload) {
    if constexpr (requires(json::MemberWriter & writer) { visit(writer, payload); }) {
        json::MemberWriter writer(out, false);
        visit(writer, payload);
        return std::move(writer.result());
    } else {
        return {};
    }
}

// A payload with a member list reads them; one without ignores every member but the tag.
template <class Payload>
Result<void> read_listed_payload(const json::Tagged& message, Payload& payload) {
    if constexpr (requires(json::FieldList & fields) { visit(fields, payload); }) {
        return read_visited_payload(message, payload);
    } else {
        return {};
    }
}

// `write_payload(out, payload)` writes the members after the tag.
template <class Message, class WritePayload>
Result<std::string> write_tagged_message(const Message& message, std::string_view tag,
                                         std::string_view name, json::Layout layout,
                                         WritePayload&& write_payload) {
    std::string text;
    text.reserve(128);
    json::Writer out(text, layout);
    out.begin_object();
    out.key(tag);
    out.string(name);
    auto written =
        std::visit([&](const auto& payload) { return write_payload(out, payload); }, message);
    if (!written) {
        return fail(std::move(written.error()));
    }
    out.end_object();
    return text;
}

// `what` names the message in errors ("internally tagged enum Request"); `read_payload(tagged,
// payload)` reads the members of the alternative the tag names.
template <class Message, class ReadPayload>
Result<Message> read_tagged_message(std::string_view text, std::string_view tag,
                                    std::string_view what, const json::VariantNames& names,
                                    ReadPayload&& read_payload) {
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    auto tagged = json::read_tagged(*tree, tag, what, names);
    if (!tagged) {
        return fail(std::move(tagged.error()));
    }
    auto message = make_alternative<Message>(tagged->variant);
    auto read = std::visit([&](auto& payload) { return read_payload(*tagged, payload); }, message);
    if (!read) {
        return fail(std::move(read.error()));
    }
    return message;
}

}  // namespace nurvo::ipc
