// Reading the settings record from a JSON value tree of either form.

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/config/members.h"
#include "core/json/members.h"

namespace nurvo::config {

// Found by the record reader next to the enumerations: a string holding the text, or a
// one-key object naming it with empty content.
template <SettingsEnum E>
Result<void> read(const json::Value& value, json::Form form, E& out) {
    auto index = json::read_unit_variant(value, form, enum_texts<E>);
    if (!index) {
        return fail(std::move(index.error()));
    }
    out = static_cast<E>(*index);
    return {};
}

namespace {

// The number of a cleanup mode that has one; `never` takes only empty content (null).
Result<void> read_cleanup_value(const json::Value& value, json::Form form, Cleanup& out) {
    if (out.mode == CleanupMode::never) {
        if (!value.is_null()) {
            return fail(json::invalid_type(value, "unit variant Cleanup::Never"));
        }
        out.value = 0;
        return {};
    }
    return json::read(value, form, out.value);
}

// The first element of the array form: the mode's text; on the pipe also its index.
Result<CleanupMode> read_cleanup_mode_element(const json::Value& value, json::Form form) {
    if (value.is_string()) {
        if (auto mode = from_text<CleanupMode>(value.as_string())) {
            return *mode;
        }
        return fail(json::unknown_variant(value.as_string(), enum_texts<CleanupMode>.expected,
                                          value.end()));
    }
    if (form == json::Form::pipe && value.kind() == json::Kind::unsigned_integer) {
        if (value.as_unsigned() >= enum_texts<CleanupMode>.texts.size()) {
            return fail(json::invalid_value(value, "variant index 0 <= i < 3"));
        }
        return static_cast<CleanupMode>(value.as_unsigned());
    }
    return fail(json::invalid_type(value, "variant identifier"));
}

constexpr std::string_view cleanup_expectation = "adjacently tagged enum Cleanup";

Result<Cleanup> read_cleanup_array(const json::Value& array, json::Form form) {
    const auto items = array.items();
    if (items.empty()) {
        return fail(json::invalid_length(0, cleanup_expectation, array.end()));
    }
    auto mode = read_cleanup_mode_element(items[0], form);
    if (!mode) {
        return fail(std::move(mode.error()));
    }
    if (items.size() < 2) {
        return fail(json::invalid_length(1, cleanup_expectation, array.end()));
    }
    Cleanup cleanup{*mode, 0};
    if (auto result = read_cleanup_value(items[1], form, cleanup); !result) {
        return fail(std::move(result.error()));
    }
    if (items.size() > 2) {
        return fail(
            form == json::Form::pipe
                ? json::invalid_length(items.size(), "2 elements in sequence", array.end())
                : json::invalid_length(items.size(), "fewer elements in array", array.end()));
    }
    return cleanup;
}

// "mode" and "value" in any order; a "value" before "mode" is held until the mode is known.
Result<Cleanup> read_cleanup_object(const json::Value& object, json::Form form) {
    Cleanup cleanup{CleanupMode::never, 0};
    bool have_mode = false;
    const json::Value* held_value = nullptr;
    bool value_read = false;
    for (const json::Member& member : object.members()) {
        if (member.key == cleanup_mode_key) {
            if (have_mode) {
                return fail(json::duplicate_field(cleanup_mode_key, member.key_end));
            }
            auto mode = json::read_unit_variant(member.value, form, enum_texts<CleanupMode>);
            if (!mode) {
                return fail(std::move(mode.error()));
            }
            cleanup.mode = static_cast<CleanupMode>(*mode);
            have_mode = true;
        } else if (member.key == cleanup_value_key) {
            if (held_value != nullptr) {
                return fail(json::duplicate_field(cleanup_value_key, member.key_end));
            }
            held_value = &member.value;
        } else {
            continue;
        }
        if (have_mode && held_value != nullptr && !value_read) {
            if (auto result = read_cleanup_value(*held_value, form, cleanup); !result) {
                return fail(std::move(result.error()));
            }
            value_read = true;
        }
    }
    if (!have_mode) {
        return fail(json::missing_field(cleanup_mode_key, object.end()));
    }
    if (held_value == nullptr && cleanup.mode != CleanupMode::never) {
        return fail(json::missing_field(cleanup_value_key, object.end()));
    }
    return cleanup;
}

}  // namespace

Result<Cleanup> Cleanup::from_json(const json::Value& value, json::Form form) {
    if (value.is_object()) {
        return read_cleanup_object(value, form);
    }
    if (value.is_array()) {
        return read_cleanup_array(value, form);
    }
    return fail(json::invalid_type(value, cleanup_expectation));
}

Result<void> PathText::read(const json::Value& value, json::Form, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    if (!value.is_string()) {
        return fail(json::invalid_type(value, "a path string"));
    }
    out = value.as_string();
    return {};
}

// Found by the record reader for the sections and custom games.
template <Listed Record>
Result<void> read(const json::Value& value, json::Form form, Record& out) {
    return json::read_object(value, form, out);
}

Result<Config> Config::from_json(const json::Value& value, json::Form form) {
    Config out;
    out.version = 1;  // a text from before the field existed
    json::FieldList fields;
    visit(fields, out);
    if (auto result = fields.read(value, form); !result) {
        return fail(std::move(result.error()));
    }
    return out;
}

}  // namespace nurvo::config
