/*
 * Converts export events to and from one-line JSON. write_event_json opens an object, lets
 * EventWriter write the one member that matches the variant's alternative, and closes the object.
 * parse_event requires an object with exactly one member and picks the alternative by that
 * member's key. It checks the value's kind before reading it. Outcomes are written by
 * write_outcome and read back through the visit_outcome member list.
 */
#include "export/event.h"

#include <fmt/format.h>

#include "core/json/errors.h"
#include "core/json/float_text.h"
#include "core/json/members.h"
#include "core/json/parse.h"
#include "core/json/writer.h"

namespace nurvo::exporter {

namespace {

void write_outcome(json::Writer& out, const Outcome& outcome) {
    out.begin_object();
    out.key("bytes");
    out.unsigned_integer(outcome.bytes);
    out.key("duration_ms");
    out.unsigned_integer(outcome.duration_ms);
    out.key("reencoded");
    out.boolean(outcome.reencoded);
    out.key("detail");
    // An absent detail is still written, as null, so every outcome object has all four members.
    if (outcome.detail) {
        out.string(*outcome.detail);
    } else {
        out.null();
    }
    out.end_object();
}

struct EventWriter {
    json::Writer& out;

    void operator()(const ExportEvent::Progress& progress) const {
        out.key("progress");
        // Written with the float's own digits (0.011, not 0.010999999940395355); the writer
        // prints null for what is not finite.
        out.floating(json::shortest_float_as_double(progress.fraction));
    }
    void operator()(const ExportEvent::Done& done) const {
        out.key("done");
        write_outcome(out, done.outcome);
    }
    void operator()(const ExportEvent::Error& error) const {
        out.key("error");
        out.string(error.message);
    }
    void operator()(const ExportEvent::Paused& paused) const {
        out.key("paused");
        out.boolean(paused.paused);
    }
};

// The outcome's members; in the array form every one of the four must be there.
void visit_outcome(auto& v, auto& outcome) {
    v.name("struct Outcome");
    v("bytes", outcome.bytes, json::required);
    v("duration_ms", outcome.duration_ms, json::required);
    v("reencoded", outcome.reencoded, json::required);
    v("detail", outcome.detail);
}

Result<Outcome> read_outcome(const json::Value& value) {
    Outcome outcome;
    json::FieldList fields(value.is_array());
    visit_outcome(fields, outcome);
    if (auto read = fields.read(value, json::Form::pipe); !read) {
        return fail(std::move(read.error()));
    }
    return outcome;
}

// Any of the three number kinds counts as progress, so 1 and -0.5 pass as well as 0.25.
bool is_number(const json::Value& value) {
    return value.kind() == json::Kind::unsigned_integer ||
           value.kind() == json::Kind::negative_integer || value.kind() == json::Kind::floating;
}

// The caller narrows the result to float, so for example 3 becomes 3.0 and then 3.0F.
double number_of(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::unsigned_integer:
            return static_cast<double>(value.as_unsigned());
        case json::Kind::negative_integer:
            return static_cast<double>(value.as_negative());
        default:
            return value.as_double();
    }
}

}  // namespace

Result<ExportEvent> parse_event(std::string_view line) {
    auto tree = json::parse(line, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    // An empty object, or one with two members such as {"progress":0.5,"error":"x"}, is refused
    // before any key is looked at.
    if (!tree->is_object() || tree->members().size() != 1) {
        return fail(json::invalid_type(*tree, "enum ExportEvent"));
    }
    const json::Member& member = tree->members().front();
    const json::Value& value = member.value;
    if (member.key == "progress") {
        if (!is_number(value)) {
            return fail(json::invalid_type(value, "f32"));
        }
        return ExportEvent{ExportEvent::Progress{static_cast<float>(number_of(value))}};
    }
    if (member.key == "done") {
        auto outcome = read_outcome(value);
        if (!outcome) {
            return fail(std::move(outcome.error()));
        }
        return ExportEvent{ExportEvent::Done{std::move(*outcome)}};
    }
    if (member.key == "error") {
        if (!value.is_string()) {
            return fail(json::invalid_type(value, "a string"));
        }
        return ExportEvent{ExportEvent::Error{value.as_string()}};
    }
    if (member.key == "paused") {
        if (value.kind() != json::Kind::boolean) {
            return fail(json::invalid_type(value, "a boolean"));
        }
        return ExportEvent{ExportEvent::Paused{value.as_bool()}};
    }
    // Any other key ends here, including one that differs only in case.
    return fail(
        fmt::format("unknown variant `{}`, expected one of `progress`, `done`, `error`, "
                    "`paused`",
                    member.key));
}

std::string write_event_json(const ExportEvent& event) {
    std::string text;
    json::Writer out(text, json::Layout::compact);
    out.begin_object();
    // The visitor writes the member's key and value between the braces opened and closed here,
    // giving for example {"paused":true}.
    std::visit(EventWriter{out}, event.event);
    out.end_object();
    return text;
}

}  // namespace nurvo::exporter
