#include "core/json/members.h"

#include <algorithm>
#include <new>

namespace nurvo::json {

std::span<const Field> FieldList::fields() const noexcept {
    if (!more_.empty()) {
        return more_;
    }
    return {std::launder(reinterpret_cast<const Field*>(inline_)), count_};
}

void FieldList::add(const Field& field) {
    if (more_.empty() && count_ < inline_capacity) {
        new (inline_ + count_ * sizeof(Field)) Field(field);
        ++count_;
        return;
    }
    if (more_.empty()) {
        const auto held = fields();
        more_.assign(held.begin(), held.end());
    }
    more_.push_back(field);
}

Result<void> FieldList::read(const Value& value, Form form) const {
    if (tuple_) {
        return read_tuple(value, form, fields());
    }
    return read_record(value, form, name_, fields());
}

void MemberWriter::begin(bool tuple) {
    tuple_ = tuple;
    if (!open_ || begun_) {
        return;
    }
    begun_ = true;
    if (tuple) {
        out_.begin_array();
    } else {
        out_.begin_object();
    }
}

void MemberWriter::finish() {
    if (!open_) {
        return;
    }
    if (!begun_) {
        out_.begin_object();
        begun_ = true;
    }
    if (tuple_) {
        out_.end_array();
    } else {
        out_.end_object();
    }
}

}  // namespace nurvo::json
