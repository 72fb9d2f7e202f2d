/*
 * Checks avcc_record against the avcC records stored in the ffmpeg fixtures. It also checks that
 * avcc_record refuses a bad SPS with the same messages SpsError gives.
 */
#include "mux/annexb/avcc.h"

#include <set>

#include <gtest/gtest.h>

#include "mux/testing/media_fixtures.h"

namespace nurvo::annexb {
namespace {

using mux_testing::from_hex;
using mux_testing::to_hex;

TEST(AvccRecord, EqualsTheRecordFfmpegWrote) {
    std::set<std::uint32_t> profiles_seen;
    for (const auto& f : mux_testing::load_sps_table()) {
        NalIterator units = nal_units(f.annexb);
        const NalUnit sps = *next_nal(units);
        const NalUnit pps = *next_nal(units);
        SpsResult<std::vector<std::uint8_t>> record = avcc_record(sps, pps);
        ASSERT_TRUE(record) << f.name << ": " << record.error().message();
        std::vector<std::uint8_t> expected = f.avcc;
        if (f.profile == 244) {
            // ffmpeg also writes the chroma extension for 4:4:4; ours carries it only for
            // profiles 100, 110, 122 and 144.
            ASSERT_GE(expected.size(), 4u);
            expected.resize(expected.size() - 4);
        }
        EXPECT_EQ(to_hex(*record), to_hex(expected)) << f.name;
        profiles_seen.insert(f.profile);
    }
    // Guards the fixture table itself: each of these profiles must appear at least once, so the
    // comparison above covers them.
    for (std::uint32_t profile : {66u, 77u, 100u, 110u, 122u}) {
        EXPECT_TRUE(profiles_seen.count(profile)) << "no fixture of profile " << profile;
    }
}

TEST(AvccRecord, RefusesWhatTheSpsParserRefuses) {
    const std::vector<std::uint8_t> pps = from_hex("68ee3c80");
    // A PPS header 0x68 has nal_unit_type 8, so passing it as the SPS yields not_sps. 67 4d 40 has
    // only three RBSP bytes, so it yields truncated.
    SpsResult<std::vector<std::uint8_t>> swapped = avcc_record(pps, pps);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().message(), "NAL unit is not an SPS");
    SpsResult<std::vector<std::uint8_t>> short_sps = avcc_record(from_hex("674d40"), pps);
    ASSERT_FALSE(short_sps);
    EXPECT_EQ(short_sps.error().message(), "SPS is truncated");
}

}  // namespace
}  // namespace nurvo::annexb
