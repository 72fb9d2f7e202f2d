// The reader's memory bounds: a small moov that claims many samples must fail before anything of
// that size is allocated. This executable counts the largest single allocation, so it keeps
// these tests apart from the others.
#include <gtest/gtest.h>

#include <vector>

#include "core/testing/allocation_counter.h"
#include "mux/mp4read/errors.h"
#include "mux/mp4read/reader.h"
#include "mux/mp4read/tests/mp4_builder.h"

namespace nurvo::mp4read {
namespace {

using namespace testing;

// A track of `count` samples of 1 byte in one chunk, all described by single table entries: a
// few dozen bytes of moov, whatever the count.
TrackSpec claiming(std::uint32_t count) {
    TrackSpec spec;
    spec.fixed_size = 1;
    spec.sample_count = count;
    spec.stts = {{count, 1}};
    spec.stsc = {{1, count}};
    spec.chunk_offsets = {48};
    return spec;
}

Result<std::vector<Mp4SourceTrack>> read_counting(const std::vector<TrackSpec>& specs,
                                                  std::size_t& largest) {
    std::vector<ByteVec> traks;
    for (const TrackSpec& spec : specs) {
        traks.push_back(trak(spec));
    }
    const ByteVec payload = moov_payload(traks);
    nurvo::testing::reset_largest_allocation();
    auto tracks = read_all_track_samples(payload);
    largest = nurvo::testing::largest_allocation();
    return tracks;
}

constexpr std::size_t small_bytes = 64 * 1024;

TEST(ReaderBounds, SmallMoovsClaimingTooManySamplesFailWithoutLargeAllocations) {
    TrackSpec unbacked = claiming(20'000'000);
    unbacked.stsc = {{1, 5}};  // one chunk of 5 cannot hold 20 M samples
    TrackSpec huge_ctts = claiming(5);
    huge_ctts.ctts = std::vector<std::pair<std::uint32_t, std::int32_t>>{{0xFFFFFFFF, 2}};
    struct Case {
        const char* what;
        std::vector<TrackSpec> tracks;
    };
    const Case cases[] = {
        {"one track of 20,000,001", {claiming(20'000'001)}},
        {"two tracks of 10,000,001 (20,000,002 in the file)",
         {claiming(10'000'001), claiming(10'000'001)}},
        {"20,000,000 and one more in a second track", {claiming(20'000'000), claiming(1)}},
        {"three tracks claiming 20 M each",
         {claiming(20'000'000), claiming(20'000'000), claiming(20'000'000)}},
        {"a count the chunks do not back", {unbacked}},
    };
    for (const Case& c : cases) {
        std::size_t largest = 0;
        auto tracks = read_counting(c.tracks, largest);
        ASSERT_FALSE(tracks.has_value()) << c.what;
        EXPECT_EQ(tracks.error().message, errors::damaged_track) << c.what;
        EXPECT_LT(largest, small_bytes) << c.what;
    }

    std::size_t largest = 0;
    auto tracks = read_counting({huge_ctts}, largest);
    ASSERT_TRUE(tracks.has_value()) << tracks.error().message;
    ASSERT_EQ(tracks->front().samples.size(), 5u);
    EXPECT_EQ(tracks->front().samples.back().composition_offset, 2);
    EXPECT_LT(largest, small_bytes) << "a ctts run is never expanded beyond the sample count";
}

TEST(ReaderBounds, ExactlyTwentyMillionSamplesAreRead) {
    std::size_t largest = 0;
    auto tracks = read_counting({claiming(20'000'000)}, largest);
    ASSERT_TRUE(tracks.has_value()) << tracks.error().message;
    const auto& samples = tracks->front().samples;
    ASSERT_EQ(samples.size(), 20'000'000u);
    EXPECT_EQ(samples.back().offset, 48u + 19'999'999u);
    EXPECT_EQ(samples.back().duration, 1u);
    // One allocation for the result, sized once: no growth by doubling.
    EXPECT_EQ(largest, 20'000'000 * sizeof(Mp4SourceSample));
}

}  // namespace
}  // namespace nurvo::mp4read
