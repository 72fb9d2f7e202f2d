/*
 * Tests the Annex-B splitter on hand-written hex streams, on calls made after the end, and on
 * ffmpeg's parameter-set fixtures. split drains an iterator and returns each unit as hex.
 */
#include "mux/annexb/nal_iterator.h"

#include <gtest/gtest.h>

#include "mux/testing/media_fixtures.h"

namespace nurvo::annexb {
namespace {

using mux_testing::from_hex;
using mux_testing::to_hex;

std::vector<std::string> split(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> units;
    NalIterator iterator = nal_units(bytes);
    // Stops at the first nullopt. An empty unit from adjacent start codes is still collected, as
    // an empty string.
    while (std::optional<NalUnit> unit = next_nal(iterator)) {
        units.push_back(to_hex(*unit));
    }
    return units;
}

TEST(NalIterator, SplitsAtStartCodes) {
    struct Case {
        const char* name;
        const char* input;
        std::vector<std::string> units;
    };
    // Trace of "five zeros before 01": the start code is found at the last 00 00 01. The zero
    // before it is dropped as part of a four-byte code, and the remaining 00 is trimmed as
    // trailing, leaving 65.
    const Case cases[] = {
        {"four- then three-byte start codes",
         "00000001 67aa 000001 68bb 000001 65cc",
         {"67aa", "68bb", "65cc"}},
        {"bytes before the first start code are ignored", "ff12 000001 65", {"65"}},
        {"no start code", "6742c00a 0000 02", {}},
        {"shorter than a start code", "0000", {}},
        {"empty input", "", {}},
        {"a lone start code", "000001", {}},
        {"adjacent start codes give an empty unit", "000001 000001 65", {"", "65"}},
        {"trailing zeros are not part of a unit", "000001 651100 00000001 6800", {"6511", "68"}},
        {"a last unit of zero bytes ends without a unit", "000001 67 000001 0000", {"67"}},
        {"00 00 02 is no start code", "000001 65 000002 11", {"6500000211"}},
        {"00 00 03 is kept (emulation prevention stays)", "000001 65 000003 01", {"6500000301"}},
        {"a start code right at the end", "000001 65 000001", {"65"}},
        {"start code after a high byte", "000001 65ff 000001 41", {"65ff", "41"}},
        {"five zeros before 01", "000001 65 0000000001 41", {"65", "41"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(from_hex(c.input)), c.units) << c.name;
    }
}

TEST(NalIterator, FinishedIteratorStaysFinished) {
    const std::vector<std::uint8_t> bytes = from_hex("000001 67 000001 68");
    NalIterator iterator = nal_units(bytes);
    EXPECT_TRUE(next_nal(iterator));
    EXPECT_TRUE(next_nal(iterator));
    // The second unit ends the input, so the iterator goes inactive and every later call returns
    // nullopt at once.
    EXPECT_FALSE(next_nal(iterator));
    EXPECT_FALSE(next_nal(iterator));
}

TEST(NalIterator, FfmpegParameterSetsSplitIntoSpsAndPps) {
    for (const auto& fixture : mux_testing::load_sps_table()) {
        std::vector<std::string> units = split(fixture.annexb);
        ASSERT_EQ(units.size(), 2u) << fixture.name;
        // Header bytes 67 and 68 have nal_unit_type 7 and 8: SPS, then PPS.
        EXPECT_EQ(units[0].substr(0, 2), "67") << fixture.name;
        EXPECT_EQ(units[1].substr(0, 2), "68") << fixture.name;
    }
}

}  // namespace
}  // namespace nurvo::annexb
