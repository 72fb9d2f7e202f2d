#pragma once
// The vocabulary of a record's member list. Each record that is read or written has one
// `visit` function naming its members, in order, with their absence rules:
//
//   void visit(auto& v, json::Of<ClipEntry> auto& clip) {
//       v.name("struct ClipEntry");               // the record's name in reading errors
//       v("path", clip.path, json::required);     // key, member, absence rule
//       v("width", clip.width);                   // absent: keeps its default
//       v("fps", clip.fps, json::required, FpsText{});  // read and written by a codec
//   }
//
// Every reader and writer of the record walks this one list: `v` is a reader (the record is
// non-const) or a writer (const). The walkers find `visit`, and the record's `read` and
// `write_json`, by argument-dependent lookup: they belong in the record's own namespace. A record
// written as an array of its values without keys begins with `v.tuple()` instead of `v.name(...)`.
//
// A codec is a type whose static functions read or write one member in a way of its own; each
// walker uses the functions it knows and treats the member by its type otherwise:
//   static Result<void> read(const json::Value&, json::Form, T&);  // JSON reading
//   static void write(json::Writer&, const T&);                    // JSON writing
//   static bool omitted(const T&);  // JSON writing: the member is left out when true

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace nurvo::json {

// `Of<Record> auto& record` takes a record and a const record alike.
template <class T, class Record>
concept Of = std::same_as<std::remove_const_t<T>, Record>;

enum class Absence : std::uint8_t {
    keep,      // an absent member leaves its variable as it is
    required,  // an absent member fails with "missing field"
};
inline constexpr Absence keep = Absence::keep;
inline constexpr Absence required = Absence::required;

// The codec of a member read and written by its type alone.
struct Plain {};

}  // namespace nurvo::json
