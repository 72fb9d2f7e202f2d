#include "export/plan.h"

#include <gtest/gtest.h>

#include <numeric>

#include "export/nv12/pack_frame.h"

namespace nurvo::exporter {
namespace {

const SourceVideo source_1080p60{1920, 1080, 60};

TEST(TranscodePlan, TheBudgetDecidesSizeRateAndBitrates) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::uint64_t duration_ms;
        SourceVideo source;
        TranscodePlan plan;
    };
    const Case cases[] = {
        // B = 147,200,000 bits; R = 2,453,333; V = 2,325,333: the 720p target.
        {"60 s in 20 MB", 20'000'000, 60'000, source_1080p60, {1280, 720, 60, 2'325'333, 128'000}},
        {"a 720p source is kept at 1080p budgets",
         20'000'000,
         10'000,
         {1280, 720, 60},
         {1280, 720, 60, 5'000'000, 128'000}},
        {"30 fps lowers the cap by a third",
         20'000'000,
         10'000,
         {1280, 720, 30},
         {1280, 720, 30, 3'333'333, 128'000}},
        {"tiny sources are raised to 2",
         20'000'000,
         60'000,
         {1, 0, 0},
         {2, 2, 1, 1'200'000, 128'000}},
        {"mid budget: 96 kbit/s audio",
         20'000'000,
         200'000,
         source_1080p60,
         {640, 360, 30, 640'000, 96'000}},
    };
    for (const Case& c : cases) {
        Result<TranscodePlan> plan = plan_transcode(c.limit, c.duration_ms, c.source);
        ASSERT_TRUE(plan) << c.name << ": " << plan.error().message;
        EXPECT_EQ(*plan, c.plan) << c.name << ": " << plan_detail(*plan) << " "
                                 << plan->video_bitrate << " " << plan->audio_bitrate;
    }
}

TEST(TranscodePlan, ARangeTooLongForTheLimitNamesTheLongestThatFits) {
    Result<TranscodePlan> plan = plan_transcode(20'000'000, 600'000, source_1080p60);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message,
              "This range is too long to fit in 20 MB. Trim it to 468 s or less.");
}

TEST(TranscodePlan, TheVideoBudgetBoundaries) {
    const TranscodePlan at = plan_for_video_budget(1'500'000.0, 128'000, source_1080p60);
    EXPECT_EQ(at.width, 960u);
    EXPECT_EQ(at.height, 540u);
    EXPECT_EQ(at.frame_rate, 60u);
    EXPECT_EQ(at.video_bitrate, 1'500'000u);
    const TranscodePlan below = plan_for_video_budget(1'499'999.0, 128'000, source_1080p60);
    EXPECT_EQ(below.frame_rate, 30u);
    EXPECT_EQ(below.height, 540u);
    EXPECT_EQ(plan_for_video_budget(5'000'000.0, 128'000, {1280, 720, 60}).height, 720u);
    EXPECT_EQ(plan_for_video_budget(5'000'000.0, 128'000, source_1080p60).height, 1080u);
    EXPECT_EQ(plan_for_video_budget(1'100'000.0, 128'000, {1080, 1920, 30}).width, 304u);
    EXPECT_EQ(plan_detail(at), "960\u00d7540 \u00b7 60 fps");
}

TEST(TranscodePlan, SourceRateRetryAndTexts) {
    EXPECT_EQ(source_frame_rate(120, 90'000, 180'000), 60u);
    EXPECT_EQ(source_frame_rate(60, 30'000, 60'060), 30u);
    EXPECT_EQ(source_frame_rate(5, 1000, 0), 60u);
    // 10 % over: bitrate x (1 / 1.1 x 0.95).
    EXPECT_EQ(retry_bitrate(2'000'000, 20'000'000, 22'000'000), 1'727'272u);
    EXPECT_EQ(over_limit_text(21'049'999, 20'000'000),
              "The encoder produced 21.0 MB (limit 20 MB). Try a shorter range.");
}

TEST(DecodedSize, AlignmentRowsAreIgnoredAndOddValuesRoundedDown) {
    EXPECT_EQ(decoded_extent(1080, 1088), 1080u);
    EXPECT_EQ(decoded_extent(1080, 1096), 1096u);
    EXPECT_EQ(decoded_extent(1080, 1080), 1080u);
    EXPECT_EQ(decoded_extent(540, 361), 360u);
    EXPECT_EQ(decoded_extent(1919, 1920), 1918u);
}

TEST(FrameSlots, SixtyToThirtyKeepsEveryOtherFrame) {
    FrameSlots slots(30, 0);
    EXPECT_EQ(slots.frame_duration(), 333'333);
    std::vector<std::int64_t> kept;
    for (std::int64_t t : {0, 166'667, 333'333, 500'000, 666'667, 833'333, 1'000'000}) {
        if (slots.take(t)) {
            kept.push_back(t);
        }
    }
    EXPECT_EQ(kept, (std::vector<std::int64_t>{0, 166'667, 500'000, 833'333}));
}

TEST(PackFrame, LumaRowsThenChromaFromThePlaneRows) {
    // 4x2 picture, stride 6, chroma plane after 3 rows: every byte tells its position.
    std::vector<std::uint8_t> buffer(6 * 4);
    std::iota(buffer.begin(), buffer.end(), 0);
    auto packed = nv12::pack_frame(buffer, 6, 3, 4, 2);
    ASSERT_TRUE(packed);
    EXPECT_EQ(*packed, (std::vector<std::uint8_t>{0, 1, 2, 3, 6, 7, 8, 9, 18, 19, 20, 21}));
    // The last chroma row needs only its width: 4 + 6 x 3 bytes.
    EXPECT_TRUE(nv12::pack_frame(std::span(buffer).first(22), 6, 3, 4, 2));
    EXPECT_FALSE(nv12::pack_frame(std::span(buffer).first(21), 6, 3, 4, 2));
    EXPECT_FALSE(nv12::pack_frame(buffer, 3, 3, 4, 2)) << "stride below the width";
    EXPECT_FALSE(nv12::pack_frame(buffer, 6, 1, 4, 2)) << "plane rows below the height";
    EXPECT_FALSE(nv12::pack_frame(buffer, 6, 3, 3, 2)) << "odd width";
    EXPECT_FALSE(nv12::pack_frame(buffer, 6, 3, 4, 0)) << "no rows";
}

TEST(PackFrame, AViewIsTheSourceWhenItsRowsFollowOneAnotherElseAPackedCopy) {
    std::vector<std::uint8_t> padded(6 * 4);
    std::iota(padded.begin(), padded.end(), 0);
    std::vector<std::uint8_t> scratch;
    auto packed = nv12::packed_view(padded, 6, 3, 4, 2, scratch);
    ASSERT_TRUE(packed);
    EXPECT_EQ(std::vector<std::uint8_t>(packed->begin(), packed->end()),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 6, 7, 8, 9, 18, 19, 20, 21}));
    EXPECT_EQ(packed->data(), scratch.data());

    const std::vector<std::uint8_t> tight(4 * 2 * 3 / 2 + 5, 1);  // a 4x2 picture, then more
    auto same = nv12::packed_view(tight, 4, 2, 4, 2, scratch);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->data(), tight.data()) << "not copied";
    EXPECT_EQ(same->size(), 12u);
    EXPECT_FALSE(nv12::packed_view(std::span(tight).first(11), 4, 2, 4, 2, scratch));
    EXPECT_FALSE(nv12::packed_view(padded, 3, 3, 4, 2, scratch)) << "stride below the width";
    EXPECT_FALSE(nv12::packed_view(padded, 6, 1, 4, 2, scratch)) << "plane rows below the height";
}

TEST(PackFrame, A1080pFrameOfADecoderWith1088PlaneRows) {
    const std::size_t stride = 2048;
    std::vector<std::uint8_t> buffer(stride * 1088 * 3 / 2);
    for (std::size_t row = 0; row < 1088 * 3 / 2; ++row) {
        buffer[row * stride] = static_cast<std::uint8_t>(row % 251);
    }
    auto packed = nv12::pack_frame(buffer, stride, 1088, 1920, 1080);
    ASSERT_TRUE(packed);
    ASSERT_EQ(packed->size(), 1920u * 1080 * 3 / 2);
    EXPECT_EQ((*packed)[1079 * 1920], 1079 % 251);
    EXPECT_EQ((*packed)[1080 * 1920], 1088 % 251) << "chroma from row 1088 on";
}

TEST(LockedFrameLayout, NegativePitchAndShortBuffersAreRefused) {
    EXPECT_FALSE(nv12::locked_frame_layout(-2048, 2048 * 1632, 1080));
    EXPECT_FALSE(nv12::locked_frame_layout(0, 2048 * 1632, 1080));
    EXPECT_FALSE(nv12::locked_frame_layout(2048, 2048 * 1619, 1080)) << "below 1080 x 1.5 rows";
    auto layout = nv12::locked_frame_layout(2048, 2048 * 1632, 1080);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->stride, 2048u);
    EXPECT_EQ(layout->plane_rows, 1088u);
    EXPECT_EQ(nv12::locked_frame_layout(2048, 2048 * 1620, 1080)->plane_rows, 1080u);
}

}  // namespace
}  // namespace nurvo::exporter
