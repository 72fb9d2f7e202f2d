#pragma once
// The JSON reader and writer that walk a record's member list (see visit.h). Included by the
// sources that define records' JSON forms, not by their headers. A record's form is then:
//
//   void write_json(json::Writer& out, const ClipEntry& clip) { json::write_object(out, clip); }
//   Result<void> read(const json::Value& value, json::Form form, ClipEntry& out) {
//       return json::read_object(value, form, out);
//   }
//
// Writing: every member in list order, an empty optional as null, a list as an array, an
// enumeration as its `to_text`, a nested record by its own `write_json`. Reading: see
// record.h (an object by member name, or an array of the values in list order; a tuple only
// as an array).

#include <cstddef>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/record.h"
#include "core/json/visit.h"
#include "core/json/writer.h"
#include "core/support/result.h"

namespace nurvo::json {

// The reading walker: the members as fields bound to a record's variables.
class FieldList {
  public:
    // `all_required`: every member is required, whatever its rule (the array form of a
    // message's payload, which must hold every member).
    explicit FieldList(bool all_required = false) noexcept : all_required_(all_required) {}
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;

    void name(std::string_view text) noexcept { name_ = text; }
    void tuple() noexcept { tuple_ = true; }

    template <class T, class Codec = Plain>
    void operator()(std::string_view key, T& member, Absence absence = keep, Codec = {}) {
        if (all_required_) {
            absence = required;
        }
        if constexpr (requires(const Value& value, Form form) {
                          Codec::read(value, form, member);
                      }) {
            add(Field(key, member, static_cast<Field::Reader<T>>(&Codec::read), absence));
        } else {
            add(Field(key, member, absence));
        }
    }

    std::string_view name() const noexcept { return name_; }
    bool is_tuple() const noexcept { return tuple_; }
    std::span<const Field> fields() const noexcept {
        if (count_ > inline_capacity) {
            return more_;
        }
        return {std::launder(reinterpret_cast<const Field*>(inline_)), count_};
    }

    // Reads `value` into the bound variables.
    Result<void> read(const Value& value, Form form) const;

  private:
    static constexpr std::size_t inline_capacity = 32;

    void add(const Field& field) {
        if (count_ < inline_capacity) {
            new (inline_ + count_ * sizeof(Field)) Field(field);
            ++count_;
            return;
        }
        spill(field);
    }
    void spill(const Field& field);

    bool all_required_;
    bool tuple_ = false;
    std::string_view name_;
    std::size_t count_ = 0;
    // Fields live here without being constructed up front; a longer list moves to `more_`.
    // `count_` counts them all.
    alignas(Field) std::byte inline_[inline_capacity * sizeof(Field)];
    std::vector<Field> more_;
};

// Reads `value` into a fresh record by its member list; `out` is replaced only on success.
template <class Record>
Result<void> read_object(const Value& value, Form form, Record& out) {
    Record record{};
    FieldList fields;
    visit(fields, record);
    if (auto result = fields.read(value, form); !result) {
        return result;
    }
    out = std::move(record);
    return {};
}

// The writing walker. Nested records are written by their `write_json`; one that returns a
// Result (the settings) may fail, and the first failure is kept in `result()`.
class MemberWriter {
  public:
    // `open`: the walker writes the record's own brackets; otherwise only its members, into an
    // object the caller has opened.
    MemberWriter(Writer& out, bool open) noexcept : out_(out), open_(open) {}

    void name(std::string_view) { begin(false); }
    void tuple() { begin(true); }

    template <class T, class Codec = Plain>
    void operator()(std::string_view key, const T& member, Absence = keep, Codec = {}) {
        if constexpr (requires { Codec::omitted(member); }) {
            if (Codec::omitted(member)) {
                return;
            }
        }
        if (!tuple_) {
            out_.key(key);
        }
        if constexpr (requires { Codec::write(out_, member); }) {
            Codec::write(out_, member);
        } else {
            value(member);
        }
    }

    // Closes what the walker opened.
    void finish();
    Result<void>& result() noexcept { return result_; }

    template <class T>
    void value(const T& item) {
        if constexpr (std::is_same_v<T, bool>) {
            out_.boolean(item);
        } else if constexpr (std::is_enum_v<T>) {
            out_.string(to_text(item));
        } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
            out_.unsigned_integer(item);
        } else if constexpr (std::is_integral_v<T>) {
            out_.integer(item);
        } else if constexpr (std::is_floating_point_v<T>) {
            out_.floating(item);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            out_.string(item);
        } else if constexpr (requires {
                                 item.has_value();
                                 *item;
                             }) {
            if (item.has_value()) {
                value(*item);
            } else {
                out_.null();
            }
        } else if constexpr (requires {
                                 item.begin();
                                 item.end();
                             }) {
            out_.begin_array();
            for (const auto& element : item) {
                value(element);
            }
            out_.end_array();
        } else if constexpr (std::is_same_v<decltype(write_json(out_, item)), Result<void>>) {
            if (auto written = write_json(out_, item); !written && result_) {
                result_ = std::move(written);
            }
        } else {
            write_json(out_, item);
        }
    }

  private:
    void begin(bool tuple);

    Writer& out_;
    bool open_;
    bool tuple_ = false;
    bool begun_ = false;
    Result<void> result_;
};

// The record as an object (or a tuple's array). For records whose members cannot fail to be
// written; one holding the settings is walked with MemberWriter and its result().
template <class Record>
void write_object(Writer& out, const Record& record) {
    MemberWriter writer(out, true);
    visit(writer, record);
    writer.finish();
}

// The record's members, into an object the caller has opened.
template <class Record>
void write_members(Writer& out, const Record& record) {
    MemberWriter writer(out, false);
    visit(writer, record);
}

}  // namespace nurvo::json
