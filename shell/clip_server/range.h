#pragma once
// The `range` request header of clip requests: only the first range of "bytes=", at most 4 MiB.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace nurvo::media_serving {

inline constexpr std::uint64_t whole_file_limit = 16'777'216;  // answered whole up to this size
inline constexpr std::uint64_t range_limit = 4'194'304;        // bytes of one ranged answer

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    bool operator==(const ByteRange&) const = default;
};
struct NoRange {
    bool operator==(const NoRange&) const = default;
};
struct Unsatisfiable {
    bool operator==(const Unsatisfiable&) const = default;
};
using RangeAnswer = std::variant<NoRange, ByteRange, Unsatisfiable>;

// The range `value` asks of a file of `size` bytes. A value in another unit than "bytes=" (or
// none) is no range; one that cannot be served is unsatisfiable.
RangeAnswer parse_range(std::optional<std::string_view> value, std::uint64_t size);

}  // namespace nurvo::media_serving
