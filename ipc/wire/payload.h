#pragma once
// Reading the payload of a tagged pipe message (a request or a response) once its tag is known:
// from the members of the message object, by name, or from the array elements after the tag,
// which must then hold every payload member. Included by the sources that read payloads.

#include <string_view>

#include "core/json/members.h"

namespace nurvo::ipc {

// Reads `payload` by its member list; `expectation` names the variant for length errors
// ("struct variant Request::SaveClip"), the record's own name when empty.
template <class Payload>
Result<void> read_visited_payload(const json::Tagged& message, Payload& payload,
                                  std::string_view expectation = {}) {
    const bool object = message.object != nullptr;
    json::FieldList fields(!object);
    visit(fields, payload);
    if (expectation.empty()) {
        expectation = fields.name();
    }
    if (object) {
        return json::read_record(*message.object, json::Form::pipe, expectation, fields.fields());
    }
    return json::read_record_elements(message.elements, message.end, json::Form::pipe, expectation,
                                      fields.fields());
}

}  // namespace nurvo::ipc
