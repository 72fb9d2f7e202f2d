#pragma once
// The JSON value tree every reader works on. Objects keep their members in the order of the
// text, repeated keys included; numbers keep the kind the text gave them (non-negative whole,
// negative whole, or written with a fraction or an exponent); every node remembers where it
// ended in the text, for error positions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nurvo::json {

// Which tree a text was parsed into.
//   pipe:  members in text order, a repeated key kept as a second member;
//   pages: each key once (a later repetition replaces the earlier value), members ordered by
//          the bytes of their keys.
// Readers also differ a little by form (which shapes they accept, the wording of some errors).
enum class Form : std::uint8_t { pipe, pages };

enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // 0 to 2^64-1, written without fraction or exponent
    negative_integer,  // -2^63 to -1, and "-0"
    floating,          // written with a fraction or an exponent, or a whole number beyond 64 bits
    string,
    array,
    object,
};

// A place in the text: the line counted from 1, the column counting the bytes of that line
// read up to that place.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const Position&) const = default;
};

struct Member;

class Value {
  public:
    Value() noexcept = default;  // null

    static Value boolean(bool value);
    static Value unsigned_integer(std::uint64_t value);
    // `value` <= 0; 0 stands for "-0".
    static Value negative_integer(std::int64_t value);
    static Value floating(double value);
    static Value string(std::string value);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<Member> members);

    Kind kind() const noexcept { return kind_; }
    bool is_null() const noexcept { return kind_ == Kind::null; }
    bool is_string() const noexcept { return kind_ == Kind::string; }
    bool is_array() const noexcept { return kind_ == Kind::array; }
    bool is_object() const noexcept { return kind_ == Kind::object; }

    // Each accessor requires the matching kind.
    bool as_bool() const noexcept { return scalar_.boolean; }
    std::uint64_t as_unsigned() const noexcept { return scalar_.unsigned_integer; }
    std::int64_t as_negative() const noexcept { return scalar_.negative_integer; }
    double as_double() const noexcept { return scalar_.floating; }
    const std::string& as_string() const { return std::get<std::string>(content_); }
    std::span<const Value> items() const;
    std::span<const Member> members() const;
    std::vector<Value>& items_mut() { return std::get<std::vector<Value>>(content_); }
    std::vector<Member>& members_mut() { return std::get<std::vector<Member>>(content_); }

    // The first member named `key`, or nothing.
    const Value* find(std::string_view key) const;

    Position end() const noexcept { return end_; }
    void set_end(Position end) noexcept { end_ = end; }

    // Same kind and content; positions are not compared.
    friend bool operator==(const Value& a, const Value& b);

  private:
    union Scalar {
        bool boolean;
        std::uint64_t unsigned_integer;
        std::int64_t negative_integer;
        double floating;
    };

    Kind kind_ = Kind::null;
    Position end_;
    Scalar scalar_{.unsigned_integer = 0};
    std::variant<std::monostate, std::string, std::vector<Value>, std::vector<Member>> content_;
};

struct Member {
    std::string key;
    Position key_end;  // where the key's string ended
    Value value;

    friend bool operator==(const Member& a, const Member& b) {
        return a.key == b.key && a.value == b.value;
    }
};

}  // namespace nurvo::json
