// The NV12 conversion shell: size changes and the pool that never overwrites a frame in use.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "media/video/nv12_conversion.h"
#include "media/video/testing/captured_log.h"
#include "media/video/testing/fake_nv12_backend.h"

namespace nurvo::video {
namespace {

using testing::CapturedLog;
using testing::FakeNv12Frame;
using testing::FakeNv12Script;
using testing::FakeSourceImage;

// Tests drive an Nv12Conversion built over a scripted fake backend: each test converts fake source
// images, reads which pool slot each returned frame occupies, and sets error strings on the shared
// script to make a growth, a conversion or a rebuild fail. A frame kept alive in a shared pointer,
// or flagged held on the script, stands for a frame still in use, and the tests expect such a
// frame never to be handed out again or overwritten. The log target given at creation is checked
// against the captured log lines.
constexpr std::string_view log_target = "nurvo_media::linux::video";

// Keeps the script shared with the backend, so a test can change errors and held flags after
// creation. The default source size of 1920×1080 is the first size the tests expect the backend to
// rebuild for.
struct Fixture {
    std::shared_ptr<FakeNv12Script> script = std::make_shared<FakeNv12Script>();
    std::unique_ptr<Nv12Conversion> conversion;

    explicit Fixture(Size source = {1920, 1080}) {
        auto made = Nv12Conversion::create(std::make_unique<testing::FakeNv12Backend>(script),
                                           source, log_target);
        EXPECT_TRUE(made) << made.error().message;
        conversion = std::move(*made);
    }

    // Returns null on a failed conversion after recording the failure. The returned pointer is the
    // test's only hold on the frame, so a result dropped at the end of a statement releases its
    // frame at once.
    std::shared_ptr<media::FrameTexture> convert(std::uint64_t id, Size size = {1920, 1080}) {
        auto frame = conversion->convert(FakeSourceImage(id), size);
        EXPECT_TRUE(frame) << frame.error().message;
        return frame ? *frame : nullptr;
    }
};

// Reads the pool slot from the fake frame type, so it holds only for frames made by the fake
// backend.
std::size_t index_of(const std::shared_ptr<media::FrameTexture>& frame) {
    return static_cast<const FakeNv12Frame&>(*frame).index;
}

TEST(Nv12Conversion, ReleasedFramesComeBackInTurn) {
    Fixture f;
    EXPECT_EQ(f.conversion->pool_size(), 6u);
    std::vector<std::size_t> order;
    for (int i = 0; i < 7; ++i) {
        order.push_back(index_of(f.convert(i)));  // released at once
    }
    // Every frame is released immediately, so slots are taken in rising order and the seventh
    // conversion wraps to slot 0 instead of growing the pool past six.
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 0}));
}

TEST(Nv12Conversion, AFrameStillHeldIsSkipped) {
    Fixture f;
    const auto first = f.convert(1);        // held by the test
    const auto second = f.convert(2);       // held by the test
    f.script->frames[2]->held.store(true);  // held elsewhere, e.g. inside an encoder
    std::vector<std::size_t> order;
    for (int i = 0; i < 4; ++i) {
        order.push_back(index_of(f.convert(10 + i)));
    }
    // Slots 0 and 1 are still referenced through first and second, and slot 2 is flagged held, so
    // the rotation visits only 3, 4 and 5 and then wraps to 3. The held frames keep their image
    // ids 1 and 2.
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 4, 5, 3}));
    EXPECT_EQ(static_cast<const FakeNv12Frame&>(*first).image_id.load(), 1u);
    EXPECT_EQ(static_cast<const FakeNv12Frame&>(*second).image_id.load(), 2u);
}

TEST(Nv12Conversion, GrowsToTwelveThenFailsTheConversion) {
    CapturedLog& log = CapturedLog::fresh();
    Fixture f;
    std::vector<std::shared_ptr<media::FrameTexture>> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(f.convert(i));
    }
    // Holding all twelve frames forces six growths of one frame each, from 6 to 12.
    EXPECT_EQ(f.conversion->pool_size(), 12u);
    std::set<std::size_t> distinct;
    for (const auto& frame : held) {
        distinct.insert(index_of(frame));
    }
    EXPECT_EQ(distinct.size(), 12u);
    const std::vector<std::string> info = log.messages(log::Level::info);
    ASSERT_EQ(info.size(), 6u);
    EXPECT_EQ(info.front(), "NV12 pool grown to 7 frames");
    EXPECT_EQ(info.back(), "NV12 pool grown to 12 frames");

    // With twelve frames held at the cap of twelve, the conversion fails instead of reusing a
    // frame, and no held frame receives image 99.
    const auto refused = f.conversion->convert(FakeSourceImage(99), {1920, 1080});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "every NV12 frame is still in use");
    for (const auto& frame : held) {
        EXPECT_NE(static_cast<const FakeNv12Frame&>(*frame).image_id.load(), 99u);
    }

    // held[i] was filled in slot order, so erasing index 4 frees slot 4.
    held.erase(held.begin() + 4);
    EXPECT_EQ(index_of(f.convert(100)), 4u) << "a released frame is used again";
}

TEST(Nv12Conversion, AFailedGrowthOrConversionLosesOnlyThatFrame) {
    Fixture f;
    std::vector<std::shared_ptr<media::FrameTexture>> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(f.convert(i));
    }
    // All six frames are held, so the next conversion must grow the pool, and the scripted growth
    // error comes back as the conversion's error.
    f.script->make_error = "out of memory";
    auto frame = f.conversion->convert(FakeSourceImage(7), {1920, 1080});
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, "out of memory");
    f.script->make_error.reset();
    // Releasing every frame lets the next conversion reuse a slot, so the failure below comes from
    // the conversion step and not from growth.
    held.clear();

    f.script->convert_error = "blit failed";
    frame = f.conversion->convert(FakeSourceImage(8), {1920, 1080});
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, "blit failed");
    f.script->convert_error.reset();
    EXPECT_TRUE(f.convert(9));
}

TEST(Nv12Conversion, SizeChangesRebuildTheInputOncePerSize) {
    CapturedLog& log = CapturedLog::fresh();
    Fixture f;
    f.convert(1);
    f.convert(2, {1280, 1024});
    f.convert(3, {1280, 1024});
    // Only the change to 1280×1024 logs; the repeated 1280×1024 conversion causes no further log
    // line.
    EXPECT_EQ(log.messages(log::Level::info),
              std::vector<std::string>{"capture size changed to 1280\u00D71024"});
    EXPECT_EQ(log.lines().back().target, log_target);

    // A failed rebuild returns its error and keeps the previous source size, so the next 800×600
    // conversion tries the rebuild again.
    f.script->rebuild_error = "video processor: E_FAIL";
    const auto refused = f.conversion->convert(FakeSourceImage(4), {800, 600});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "video processor: E_FAIL");
    EXPECT_EQ(f.conversion->source_size(), (Size{1280, 1024})) << "the old size is kept";
    f.script->rebuild_error.reset();
    f.convert(5, {800, 600});
    // 800×600 appears once in the rebuild list, though two conversions at that size were made.
    EXPECT_EQ(f.script->rebuilds, (std::vector<Size>{{1920, 1080}, {1280, 1024}, {800, 600}}));
    EXPECT_EQ(log.messages(log::Level::info).size(), 2u);
}

}  // namespace
}  // namespace nurvo::video
