// The Range header of the loopback listener's clip requests on any value and any file size: a
// range it serves lies within the file and within the limit of one answer; an empty file never
// gets one. The input's first 8 bytes are the size (little-endian), the rest is the value.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz/require.h"
#include "shell/clip_server/range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nurvo::media_serving;
    using nurvo::fuzz::require;
    if (size < 8) {
        return 0;
    }
    std::uint64_t file_size = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        file_size |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    }
    // Small sizes are the interesting ones most of the time; the top bit keeps huge ones.
    if ((file_size >> 63) == 0) {
        file_size &= 0xFFFFFF;
    }
    const std::string_view value(reinterpret_cast<const char*>(data) + 8, size - 8);
    const RangeAnswer answer = parse_range(value, file_size);
    if (const auto* range = std::get_if<ByteRange>(&answer)) {
        require(file_size > 0, "a range of an empty file");
        require(range->first <= range->last, "a range that ends before it starts");
        require(range->last < file_size, "a range past the end of the file");
        require(range->last - range->first < range_limit, "a range over the answer limit");
    }
    // The value is read trimmed of ASCII white space, as header values are.
    constexpr std::string_view white = " \t\n\r\f\v";
    if (!value.starts_with("bytes=") && value.find_first_not_of(white) != std::string_view::npos) {
        const std::string_view trimmed = value.substr(value.find_first_not_of(white));
        require(trimmed.starts_with("bytes=") || std::holds_alternative<NoRange>(answer),
                "another unit taken as bytes");
    }
    return 0;
}
