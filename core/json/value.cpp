/*
 * Implements the Value factories, the content accessors, key lookup and equality. Each factory
 * starts from a null Value and sets the kind together with the one place that kind is stored: the
 * scalar union for booleans and numbers, or the variant for strings, arrays and objects. The
 * accessors and the comparison rely on that pairing.
 */
#include "core/json/value.h"

#include <algorithm>

namespace nurvo::json {

Value Value::boolean(bool value) {
    Value result;
    result.kind_ = Kind::boolean;
    result.scalar_.boolean = value;
    return result;
}

Value Value::unsigned_integer(std::uint64_t value) {
    Value result;
    result.kind_ = Kind::unsigned_integer;
    result.scalar_.unsigned_integer = value;
    return result;
}

Value Value::negative_integer(std::int64_t value) {
    Value result;
    result.kind_ = Kind::negative_integer;
    result.scalar_.negative_integer = value;
    return result;
}

Value Value::floating(double value) {
    Value result;
    result.kind_ = Kind::floating;
    result.scalar_.floating = value;
    return result;
}

Value Value::string(std::string value) {
    Value result;
    result.kind_ = Kind::string;
    result.content_ = std::move(value);
    return result;
}

Value Value::array(std::vector<Value> items) {
    Value result;
    result.kind_ = Kind::array;
    result.content_ = std::move(items);
    return result;
}

Value Value::object(std::vector<Member> members) {
    Value result;
    result.kind_ = Kind::object;
    result.content_ = std::move(members);
    return result;
}

std::span<const Value> Value::items() const {
    // std::get throws std::bad_variant_access when the value holds no array.
    return std::get<std::vector<Value>>(content_);
}

std::span<const Member> Value::members() const {
    return std::get<std::vector<Member>>(content_);
}

// Non-objects give nullptr. When a key repeats (pipe form), the linear scan returns the first
// member with that key.
const Value* Value::find(std::string_view key) const {
    if (kind_ != Kind::object) {
        return nullptr;
    }
    for (const Member& member : members()) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    // Kinds are compared first, so an unsigned 0 and a negative "-0" are unequal although both are
    // zero.
    if (a.kind_ != b.kind_) {
        return false;
    }
    switch (a.kind_) {
        case Kind::null:
            return true;
        case Kind::boolean:
            return a.scalar_.boolean == b.scalar_.boolean;
        case Kind::unsigned_integer:
            return a.scalar_.unsigned_integer == b.scalar_.unsigned_integer;
        case Kind::negative_integer:
            return a.scalar_.negative_integer == b.scalar_.negative_integer;
        case Kind::floating:
            // This is plain double comparison: 0.0 equals -0.0, and a NaN equals nothing, not even
            // itself.
            return a.scalar_.floating == b.scalar_.floating;
        case Kind::string:
        case Kind::array:
        case Kind::object:
            // Comparing the variants reaches Member's operator==, which ignores key_end, so no
            // position takes part at any depth.
            return a.content_ == b.content_;
    }
    return false;
}

}  // namespace nurvo::json
