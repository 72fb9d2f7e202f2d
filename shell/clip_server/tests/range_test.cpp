/*
 * Checks parse_range case by case against a header value and a file size. An absent header or a
 * foreign one gives NoRange, and a malformed or impossible byte range gives Unsatisfiable. A good
 * range gives inclusive first and last offsets, clipped to the file and to range_limit.
 */
#include "shell/clip_server/range.h"

#include <gtest/gtest.h>

#include <string>

namespace nurvo::media_serving {
namespace {

struct Case {
    const char* value;  // null: no header
    std::uint64_t size;
    RangeAnswer expected;
};

TEST(ParseRange, AnswersEachFormOfTheHeader) {
    // The last byte here is above 0x7F, and the check after the table expects it to make the range
    // unsatisfiable rather than be ignored.
    const std::string with_high_byte = std::string("bytes=0-9\x80");
    // Traced on size 1000: bytes=-500 asks for the last 500 bytes, 500 to 999, and bytes=100-5000
    // is clipped to end at 999. 18446744073709551615 fits in 64 bits but starts past the end,
    // while 18446744073709551616 overflows. Of several ranges only the first is answered, and a
    // bad first one fails the lot.
    const Case cases[] = {
        {nullptr, 1000, NoRange{}},
        {"bytes=100-199", 1000, ByteRange{100, 199}},
        {"bytes=100-5000", 1000, ByteRange{100, 999}},
        {"bytes=-500", 1000, ByteRange{500, 999}},
        {"bytes=-5000", 1000, ByteRange{0, 999}},
        {"bytes=-0", 1000, Unsatisfiable{}},
        {"bytes=1000-", 1000, Unsatisfiable{}},
        {"bytes=200-100", 1000, Unsatisfiable{}},
        {"bytes=x-", 1000, Unsatisfiable{}},
        {"bytes=-", 1000, Unsatisfiable{}},
        {"bytes=", 1000, Unsatisfiable{}},
        {"bytes=5", 1000, Unsatisfiable{}},
        {"bytes=18446744073709551616-", 1000, Unsatisfiable{}},
        {"bytes=0-18446744073709551616", 1000, Unsatisfiable{}},
        {"bytes=18446744073709551615-", 1000, Unsatisfiable{}},
        {"bytes=+5-9", 1000, Unsatisfiable{}},
        {"bytes=  5-9 ", 1000, ByteRange{5, 9}},
        {"  bytes= 5 - 9 ", 1000, ByteRange{5, 9}},
        {"bytes=\t5-9", 1000, ByteRange{5, 9}},
        {"bytes=0-9, 20-29", 1000, ByteRange{0, 9}},
        {"bytes=x, 20-29", 1000, Unsatisfiable{}},
        {"Bytes=0-9", 1000, NoRange{}},
        {"bytes =0-9", 1000, NoRange{}},
        {"items=0-9", 1000, NoRange{}},
        {"bytes", 1000, NoRange{}},
        {"", 1000, NoRange{}},
        // An open range on a large file is cut to 4 MiB.
        {"bytes=0-", 10'485'760, ByteRange{0, 4'194'303}},
        {"bytes=10485759-", 10'485'760, ByteRange{10'485'759, 10'485'759}},
        {"bytes=-10485760", 10'485'760, ByteRange{0, 4'194'303}},
        // An empty file has no byte to give.
        {"bytes=0-", 0, Unsatisfiable{}},
        {"bytes=-1", 0, Unsatisfiable{}},
        {"bytes=0-0", 0, Unsatisfiable{}},
    };
    for (const Case& c : cases) {
        // The empty-string row is not the null row: it is a header present with no value, yet both
        // answer NoRange.
        const auto value =
            c.value != nullptr ? std::optional<std::string_view>(c.value) : std::nullopt;
        EXPECT_EQ(parse_range(value, c.size), c.expected)
            << (c.value != nullptr ? c.value : "(none)") << " of " << c.size;
    }
    // The unit test is the parser's; the visible-text rule belongs to the server. A high byte
    // after the range is simply not a digit here.
    EXPECT_EQ(parse_range(with_high_byte, 1000), RangeAnswer(Unsatisfiable{}));
}

TEST(ParseRange, NeverServesMoreThanTheLimitNorPastTheEnd) {
    // At the largest size the last byte is max - 1, so the expected ranges end there and at
    // range_limit - 1, with no wrap past the 64-bit end.
    const std::uint64_t max = UINT64_MAX;
    EXPECT_EQ(parse_range("bytes=18446744073709551614-", max),
              RangeAnswer(ByteRange{max - 1, max - 1}));
    EXPECT_EQ(parse_range("bytes=0-", max), RangeAnswer(ByteRange{0, range_limit - 1}));
}

}  // namespace
}  // namespace nurvo::media_serving
