/*
 * Out-of-line parts of the two member walkers: the field list's move to its vector and its choice
 * between tuple and record reading, and the writer's opening and closing brackets.
 */
#include "core/json/members.h"

namespace nurvo::json {

void FieldList::spill(const Field& field) {
    if (count_ == inline_capacity) {
        // On the first overflow the inline fields are copied into `more_`, so `fields()` can
        // afterwards return the vector alone.
        const auto held = fields();
        more_.assign(held.begin(), held.end());
    }
    more_.push_back(field);
    ++count_;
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
