#include "core/json/float_text.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

namespace nurvo::json {

namespace {

// `value` printed with `precision` digits after the point in scientific form (-1: the fewest
// digits that identify the float), read back as a double; nothing when that double does not
// round to `value` again.
std::optional<double> as_decimal(float value, int precision) {
    char text[32];
    const auto written = precision < 0 ? std::to_chars(std::begin(text), std::end(text), value,
                                                       std::chars_format::scientific)
                                       : std::to_chars(std::begin(text), std::end(text), value,
                                                       std::chars_format::scientific, precision);
    double wide = 0.0;
    std::from_chars(text, written.ptr, wide);
    if (static_cast<float>(wide) != value) {
        return std::nullopt;
    }
    return wide;
}

}  // namespace

// The float's own shortest digits (29.97, not the 29.969999313354492 of its double; 67108890,
// not 67108888), as the double that the writer prints with the same digits. Readers take the
// text as a double and round that to a float; in the rare case where the shortest digits land
// on the wrong side of a halfway point that way, more digits are used.
double shortest_float_as_double(float value) {
    if (!std::isfinite(value)) {
        return static_cast<double>(value);
    }
    if (auto shortest = as_decimal(value, -1)) {
        return *shortest;
    }
    for (int precision = 1; precision <= 8; ++precision) {
        if (auto longer = as_decimal(value, precision)) {
            return *longer;
        }
    }
    return static_cast<double>(value);  // exact
}

}  // namespace nurvo::json
