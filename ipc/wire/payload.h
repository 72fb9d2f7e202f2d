#pragma once
// Reading the payload of a tagged pipe message (a request or a response) once its tag is known:
// from the members of the message object, by name, or from the array elements after the tag,
// which must then hold every payload member.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace nurvo::ipc {

// How an absent member of a record is treated: by its own rule (object form, or a nested record
// in array form that stops early), or refused like every other member (a message's payload in
// array form).
enum class Completeness : std::uint8_t { by_member, all_required };

// `fields(completeness)` gives the payload's members bound to their variables; `expectation`
// names the variant for length errors ("struct variant Request::SaveClip").
template <class Fields>
Result<void> read_payload(const json::Tagged& message, std::string_view expectation,
                          Fields fields) {
    if (message.object != nullptr) {
        const std::vector<json::Field> members = fields(Completeness::by_member);
        return json::read_record(*message.object, json::Form::pipe, expectation, members);
    }
    const std::vector<json::Field> elements = fields(Completeness::all_required);
    return json::read_record_elements(message.elements, message.end, json::Form::pipe, expectation,
                                      elements);
}

}  // namespace nurvo::ipc
