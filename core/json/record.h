#pragma once
// Strict reading of records from a value tree. A record declares its members in order, each
// bound to the variable it fills, and is read from either shape:
//   object: members by name, in the tree's order; a name that is not a member is skipped
//           without looking at its value; a member named twice fails at its second occurrence
//           (only a pipe-form tree can hold that);
//   array:  the elements are the members' values in declaration order; a shorter array leaves
//           the rest absent, a longer one fails once the record's own elements were read.
// An absent member keeps the value its variable already holds (its default) unless declared
// required. The first error ends the reading. Example:
//
//   GameEntry entry;
//   const json::Field fields[] = {{"name", entry.name, json::Absence::required},
//                                 {"exes", entry.exes}};
//   if (auto read = json::read_record(value, form, "struct GameEntry", fields); !read) ...
//
// Member types: bool, u8, i32, u32, u64, i64, double, std::string, std::optional<T> (null or
// absent is empty), std::vector<T>, any type with `static Result<T> from_json(const Value&, Form)`,
// and any type with a `read(const Value&, Form, T&)` found next to it.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/errors.h"
#include "core/json/value.h"
#include "core/json/variant_names.h"
#include "core/json/visit.h"
#include "core/support/result.h"

namespace nurvo::json {

Result<void> read(const Value& value, Form form, bool& out);
Result<void> read(const Value& value, Form form, std::uint8_t& out);
Result<void> read(const Value& value, Form form, std::int32_t& out);
Result<void> read(const Value& value, Form form, std::uint32_t& out);
Result<void> read(const Value& value, Form form, std::uint64_t& out);
Result<void> read(const Value& value, Form form, std::int64_t& out);
Result<void> read(const Value& value, Form form, double& out);  // any number
Result<void> read(const Value& value, Form form, std::string& out);

template <class T>
concept JsonRecord = requires(const Value& value, Form form) {
    { T::from_json(value, form) } -> std::same_as<Result<T>>;
};

template <JsonRecord T>
Result<void> read(const Value& value, Form form, T& out) {
    auto record = T::from_json(value, form);
    if (!record) {
        return fail(std::move(record.error()));
    }
    out = std::move(*record);
    return {};
}

template <class T>
Result<void> read(const Value& value, Form form, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto result = read(value, form, inner); !result) {
        return result;
    }
    out = std::move(inner);
    return {};
}

template <class T>
Result<void> read(const Value& value, Form form, std::vector<T>& out) {
    if (!value.is_array()) {
        return fail(invalid_type(value, "a sequence"));
    }
    out.clear();
    out.reserve(value.items().size());
    for (const Value& item : value.items()) {
        T element{};
        if (auto result = read(item, form, element); !result) {
            return result;
        }
        out.push_back(std::move(element));
    }
    return {};
}

// One member of a record: its name and the variable it fills, read by the `read` overload of
// the variable's type or by a reader function of its own.
class Field {
  public:
    template <class T>
    using Reader = Result<void> (*)(const Value& value, Form form, T& out);

    template <class T>
    Field(std::string_view name, T& target, Absence absence = Absence::keep)
        : name_(name),
          absence_(absence),
          target_(&target),
          read_([](const Value& value, Form form, void* variable, Erased) -> Result<void> {
              return read(value, form, *static_cast<T*>(variable));
          }) {}

    template <class T>
    Field(std::string_view name, T& target, Reader<T> reader, Absence absence = Absence::keep)
        : name_(name),
          absence_(absence),
          target_(&target),
          reader_(reinterpret_cast<Erased>(reader)),
          read_([](const Value& value, Form form, void* variable, Erased function) -> Result<void> {
              return reinterpret_cast<Reader<T>>(function)(value, form, *static_cast<T*>(variable));
          }) {}

    std::string_view name() const noexcept { return name_; }
    Absence absence() const noexcept { return absence_; }
    Result<void> read_from(const Value& value, Form form) const {
        return read_(value, form, target_, reader_);
    }

  private:
    using Erased = void (*)();

    std::string_view name_;
    Absence absence_;
    void* target_;
    Erased reader_ = nullptr;
    Result<void> (*read_)(const Value&, Form, void*, Erased);
};

// Reads an object or an array into `fields`; anything else fails with "invalid type: ...,
// expected {expectation}".
Result<void> read_record(const Value& value, Form form, std::string_view expectation,
                         std::span<const Field> fields);

// The array shape alone, over elements of a larger array (the payload after a tag); `end` is
// where the array ended.
Result<void> read_record_elements(std::span<const Value> elements, Position end, Form form,
                                  std::string_view expectation, std::span<const Field> fields);

// A tuple: an array of exactly the fields' values, read in order; the first element that is
// missing or wrong ends the reading.
Result<void> read_tuple(const Value& value, Form form, std::span<const Field> fields);

// A variant without content: a string holding its name, or an object with exactly one member
// whose key is the name and whose content is empty (null; on the pipe also an empty object).
// Returns the variant's index.
Result<std::uint8_t> read_unit_variant(const Value& value, Form form, const VariantNames& names);

// A message tagged by one of its members (`tag`, such as "cmd"), which may stand anywhere in
// the object; or an array whose first element is the tag and whose further elements are the
// payload. The tag must be a string naming one of `names`.
struct Tagged {
    std::uint8_t variant = 0;
    // Object shape: the object itself (its other members are the payload's);
    // array shape: nullptr, and the payload is `elements`.
    const Value* object = nullptr;
    std::span<const Value> elements;
    Position end;
};
Result<Tagged> read_tagged(const Value& value, std::string_view tag, std::string_view expectation,
                           const VariantNames& names);

}  // namespace nurvo::json
