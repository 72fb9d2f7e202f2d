// The stand-in's NV12 converter (libswscale) and H.264 encoder (libx264), without X.
#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/linux/video/nv12_frame.h"
#include "media/linux/video/swscale_nv12_backend.h"
#include "media/linux/video/x11_image.h"
#include "media/linux/video/x264_encoder.h"
#include "media/video/nv12_conversion.h"
#include "mux/testing/tools.h"

namespace nurvo::media {
namespace {

using video::Rect;
using video::Size;

// Nine 0xRRGGBB values, one per 36-pixel-wide bar of the colour-bar test; the Python reference
// reads them in the same order.
constexpr std::array<std::uint32_t, 9> bar_rgb{0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                               0xFF0000, 0x0000FF, 0x808080, 0x000000};

// A BGR0 picture in memory.
struct Picture {
    Size size;
    std::vector<std::uint8_t> bytes;

    // Allocates width×height×4 bytes, widening the width to size_t first so the product is
    // computed in size_t, then fills every pixel with rgb.
    Picture(Size s, std::uint32_t rgb) : size(s), bytes(std::size_t{s.width} * s.height * 4) {
        for (std::uint32_t y = 0; y < s.height; ++y) {
            for (std::uint32_t x = 0; x < s.width; ++x) {
                set(x, y, rgb);
            }
        }
    }
    // Stores the colour with blue in the lowest byte and a zero fourth byte: for 0x123456 the
    // bytes become 0x56, 0x34, 0x12, 0.
    void set(std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
        std::uint8_t* p = &bytes[(std::size_t{y} * size.width + x) * 4];
        p[0] = rgb & 0xFF;
        p[1] = (rgb >> 8) & 0xFF;
        p[2] = (rgb >> 16) & 0xFF;
        p[3] = 0;
    }
    // The stride is exactly width×4 with no padding, and the image only points into bytes, so the
    // Picture must outlive the image.
    BgrxImage image() const { return {bytes.data(), size.width * 4, size}; }
};

// Reads the Y plane through linesize, which can be larger than the width because libav pads rows.
std::uint8_t luma(const Nv12Frame& frame, int x, int y) {
    return frame.frame()->data[0][y * frame.frame()->linesize[0] + x];
}
// NV12 keeps one interleaved Cb,Cr pair per 2×2 block. The code takes row y/2 of plane 1, and x
// rounded down to even gives the byte offset of the pair. For example, pixel (5,3) reads bytes 4
// and 5 of chroma row 1.
std::pair<std::uint8_t, std::uint8_t> chroma(const Nv12Frame& frame, int x, int y) {
    const std::uint8_t* p =
        frame.frame()->data[1] + (y / 2) * frame.frame()->linesize[1] + (x & ~1);
    return {p[0], p[1]};
}

// The source is fitted to the output keeping its aspect ratio and centred, with edges kept on even
// numbers so each 2×2 chroma block lies wholly inside or outside the picture. For 1280×1024 into
// 1920×1080, the height is 1080 and the width is 1280×1080/1024 = 1350. The centred left edge
// (1920−1350)/2 = 285 becomes 284. Sources within about 1 % of the output's aspect ratio are
// stretched over the whole output.
TEST(EvenLetterbox, RoundsTheRectangleDownToEvenNumbers) {
    struct Case {
        Size source;
        Size output;
        Rect expected;
    };
    const Case cases[] = {
        {{1280, 1024}, {1920, 1080}, {284, 0, 284 + 1350, 1080}},  // 285 would split chroma
        {{1920, 1083}, {1920, 1080}, {0, 0, 1920, 1080}},          // within 1 %: stretched
        {{2560, 1440}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{960, 720}, {1280, 720}, {160, 0, 1120, 720}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(even_letterbox(c.source, c.output), c.expected)
            << c.source.width << "x" << c.source.height;
    }
}

// Y, Cb, Cr of each bar from the BT.709 limited-range formula, computed by Python.
std::vector<std::array<int, 3>> python_bt709_values() {
    // The Python list is built from bar_rgb itself, so the reference values and the test picture
    // use the same colours in the same order.
    std::string colours;
    for (std::uint32_t rgb : bar_rgb) {
        colours += fmt::format("({},{},{}),", rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    // Y spans 219 steps from 16. Cb and Cr divide B−Y and R−Y by the BT.709 factors 1.8556 and
    // 1.5748 and span 224 steps around 128. Python's round gives integers to compare with the
    // frame's bytes.
    const std::string script = fmt::format(
        "for r,g,b in [{}]:\n"
        "  r,g,b=r/255,g/255,b/255\n"
        "  y=0.2126*r+0.7152*g+0.0722*b\n"
        "  print(round(16+219*y), round(128+224*(b-y)/1.8556), round(128+224*(r-y)/1.5748))\n",
        colours);
    const auto run = mux_testing::run_tool("python3 -c " + mux_testing::shell_quoted(script));
    std::vector<std::array<int, 3>> values;
    // A missing python3 or a failed run gives an empty list, which the test then reports as a size
    // mismatch.
    if (!run || run->exit_code != 0) {
        return values;
    }
    std::istringstream lines(run->output);
    std::array<int, 3> v{};
    // Reads three integers per printed line until the output runs out.
    while (lines >> v[0] >> v[1] >> v[2]) {
        values.push_back(v);
    }
    return values;
}

TEST(SwscaleNv12, ColourBarsMatchBt709LimitedRange) {
    const std::vector<std::array<int, 3>> expected = python_bt709_values();
    ASSERT_EQ(expected.size(), bar_rgb.size()) << "python3 is needed";
    // With 36 pixels per bar, every bar boundary is even, so no 2×2 chroma block straddles two
    // colours. Samples are taken in the middle of each bar, at x = bar×36+18 and y = 16.
    const Size size{36 * 9, 32};
    Picture picture(size, 0);
    for (std::uint32_t x = 0; x < size.width; ++x) {
        for (std::uint32_t y = 0; y < size.height; ++y) {
            picture.set(x, y, bar_rgb[x / 36]);
        }
    }
    // The backend is sized for the output at creation and for the input through rebuild_input,
    // which is called here before the first convert.
    auto backend = make_swscale_nv12_backend(size);
    ASSERT_TRUE(backend->rebuild_input(size));
    auto frame = backend->make_frame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(backend->convert(picture.image(), **frame));
    // make_frame returns the generic frame type; this cast relies on the swscale backend's frames
    // being Nv12Frame.
    const auto& nv12 = static_cast<const Nv12Frame&>(**frame);
    for (std::size_t bar = 0; bar < bar_rgb.size(); ++bar) {
        const int x = static_cast<int>(bar * 36 + 18);
        const auto [cb, cr] = chroma(nv12, x, 16);
        // A tolerance of 2 allows for rounding differences between swscale and the exact formula.
        EXPECT_NEAR(luma(nv12, x, 16), expected[bar][0], 2) << "bar " << bar;
        EXPECT_NEAR(cb, expected[bar][1], 2) << "bar " << bar;
        EXPECT_NEAR(cr, expected[bar][2], 2) << "bar " << bar;
    }
}

// Every pixel of the frame outside `picture` is exactly black (Y 16, UV 128).
void expect_black_bands(const Nv12Frame& frame, const Rect& picture) {
    const AVFrame* f = frame.frame();
    int wrong = 0;
    for (int y = 0; y < f->height; ++y) {
        for (int x = 0; x < f->width; ++x) {
            const bool inside =
                x >= picture.left && x < picture.right && y >= picture.top && y < picture.bottom;
            if (inside) {
                continue;
            }
            const auto [cb, cr] = chroma(frame, x, y);
            const bool bad = luma(frame, x, y) != 16 || cb != 128 || cr != 128;
            // Only the first five bad pixels are reported one by one so a wholly wrong band does
            // not flood the log; wrong still counts every one.
            if (bad && wrong < 5) {
                ADD_FAILURE() << "at " << x << "," << y << ": " << int(luma(frame, x, y)) << " "
                              << int(cb) << " " << int(cr);
            }
            wrong += bad ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// One frame is reused for two input sizes. If convert wrote only the picture rectangle, white from
// the first full-size conversion would remain in the side bands of the second.
TEST(SwscaleNv12, PillarboxBandsAreExactlyBlackAndStayCleanAfterASizeChange) {
    const Size output{1920, 1080};
    auto backend = make_swscale_nv12_backend(output);
    auto made = backend->make_frame();
    ASSERT_TRUE(made);
    auto& frame = static_cast<Nv12Frame&>(**made);

    // First a full-size white picture fills the whole frame.
    ASSERT_TRUE(backend->rebuild_input(output));
    ASSERT_TRUE(backend->convert(Picture(output, 0xFFFFFF).image(), frame));
    // 235 is the limited-range Y of full white.
    EXPECT_EQ(luma(frame, 10, 10), 235);

    // The same frame reused for a 1280×1024 picture: no white left in the new bands.
    const Size narrow{1280, 1024};
    ASSERT_TRUE(backend->rebuild_input(narrow));
    ASSERT_TRUE(backend->convert(Picture(narrow, 0xFFFFFF).image(), frame));
    // The rectangle follows the letterbox rule above: 284 + 1350 = 1634.
    expect_black_bands(frame, {284, 0, 1634, 1080});
    // Columns 284 and 1633 are the first and last inside the picture, so the black bands end
    // exactly at its borders.
    EXPECT_EQ(luma(frame, 284, 540), 235);
    EXPECT_EQ(luma(frame, 1633, 540), 235);
}

// held_elsewhere reports whether another AVFrame still references the frame's buffers.
// av_frame_ref adds a reference and av_frame_free drops it, so the flag goes false, true, false.
TEST(Nv12Frame, IsHeldWhileLibavcodecKeepsAReference) {
    auto made = Nv12Frame::make({64, 32});
    ASSERT_TRUE(made);
    EXPECT_FALSE((*made)->held_elsewhere());
    AVFrame* reference = av_frame_alloc();
    ASSERT_EQ(av_frame_ref(reference, (*made)->frame()), 0);
    EXPECT_TRUE((*made)->held_elsewhere());
    av_frame_free(&reference);
    EXPECT_FALSE((*made)->held_elsewhere());
}

// Nv12Conversion hands out frames from a pool. A frame still referenced by an AVFrame, as an
// encoder would hold it, must not come back even after the test drops its own handle. Twenty
// conversions give the pool many chances to reuse it.
TEST(Nv12Frame, APoolFrameHeldByAReferenceIsNeverHandedOut) {
    const Size size{64, 32};
    auto conversion = video::Nv12Conversion::create(make_swscale_nv12_backend(size), size, "test");
    ASSERT_TRUE(conversion);
    const Picture picture(size, 0x808080);
    auto first = (*conversion)->convert(picture.image(), size);
    ASSERT_TRUE(first);
    AVFrame* reference = av_frame_alloc();
    ASSERT_EQ(av_frame_ref(reference, static_cast<Nv12Frame&>(**first).frame()), 0);
    // Only the address is kept, for comparison; it is never dereferenced after the reset.
    const media::FrameTexture* held = first->get();
    first->reset();  // the handle is gone, the encoder's reference is not
    for (int i = 0; i < 20; ++i) {
        auto next = (*conversion)->convert(picture.image(), size);
        ASSERT_TRUE(next);
        EXPECT_NE(next->get(), held) << "conversion " << i;
    }
    // The reference is freed only after the loop, so the frame stays held through every
    // conversion.
    av_frame_free(&reference);
}

// Builds a plan with gop_frames equal to fps and fixed 8000/12000 kbps rates, which appear as
// "8/12 Mbps" and "GOP" in the descriptions below.
gpu::EncoderPlan plan(std::uint32_t fps, std::string preset = "balanced", std::uint8_t b = 0) {
    gpu::EncoderPlan p;
    p.preset = std::move(preset);
    p.bitrate_kbps = 8000;
    p.max_bitrate_kbps = 12000;
    p.fps = fps;
    p.gop_frames = fps;
    p.b_frames = b;
    return p;
}

// The balanced preset gives veryfast up to the pixel rate of 1920×1080 at 30 fps and ultrafast
// above it. 1280×720 at 60 fps is below that rate. At 720p60, P2 (quality value 16) drops to
// ultrafast while P3 (33) keeps veryfast.
TEST(X264Encoder, PresetFollowsTheQualityValueAndThePixelRate) {
    struct Case {
        gpu::EncoderPlan plan;
        Size output;
        std::string_view preset;
    };
    const Case cases[] = {
        {plan(30), {1920, 1080}, "veryfast"},   // exactly 1080p30
        {plan(31), {1920, 1080}, "ultrafast"},  // above it
        {plan(60), {1280, 720}, "veryfast"},
        {plan(60, "P2"), {1280, 720}, "ultrafast"},  // quality vs speed 16
        {plan(60, "P3"), {1280, 720}, "veryfast"},   // 33
        {plan(0), {1920, 1080}, "veryfast"},         // fps 0 counts as 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x264_preset(c.plan, c.output), c.preset) << c.plan.fps << " " << c.plan.preset;
    }
}

// Feeds `count` grey frames; the encoder's outputs.
struct Encoded {
    std::vector<video::EncodedSample> samples;
    std::vector<std::vector<std::uint8_t>> bytes;
};

// Waits for need_input before each feed, then drains every output that is ready. The frame must
// not be held by the encoder once feed returns, which is what lets the same texture be fed again
// on every iteration.
Encoded encode(video::AsyncH264Encoder& encoder, Size size, int count, std::int64_t step) {
    Encoded out;
    auto frame = Nv12Frame::make(size);
    EXPECT_TRUE(frame);
    const std::shared_ptr<FrameTexture> texture = *frame;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(*encoder.next_event(), video::EncoderEvent::need_input);
        EXPECT_TRUE(encoder.feed(texture, i * step, step));
        EXPECT_FALSE(static_cast<Nv12Frame&>(*texture).held_elsewhere());
        while (*encoder.next_event() == video::EncoderEvent::have_output) {
            auto taken = encoder.take_output();
            EXPECT_TRUE(taken);
            auto sample = std::get<video::EncodedSample>(*taken);
            out.bytes.emplace_back(sample.bytes.begin(), sample.bytes.end());
            out.samples.push_back(sample);
        }
    }
    return out;
}

// The description spells out the preset, the bitrates, the GOP and the B-frame count. By default
// the parameter sets go in-band, so sequence_header is empty. Setting the first X264Options field
// to true yields a non-empty global sequence header instead.
TEST(X264Encoder, DescribesItselfAndPlacesParameterSetsAsAsked) {
    const Size size{320, 240};
    auto inband = make_x264_encoder(plan(30, "balanced", 2), size);
    ASSERT_TRUE(inband) << inband.error().message;
    EXPECT_EQ(inband->description, "libx264 veryfast (x264, H.264 8/12 Mbps, GOP 30, B 2)");
    EXPECT_TRUE(inband->encoder->sequence_header()->empty());
    const Encoded a = encode(*inband->encoder, size, 40, 333'333);
    ASSERT_FALSE(a.samples.empty());
    // In-band: the first access unit carries SPS (type 7) and PPS.
    const auto& first = a.bytes.front();
    bool sps = false;
    // Looks for a 00 00 01 start code followed by a NAL header whose low five bits give the type;
    // the bound i + 4 < size keeps that header byte in range.
    for (std::size_t i = 0; i + 4 < first.size(); ++i) {
        sps |=
            first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 7;
    }
    EXPECT_TRUE(sps);
    // With B-frames, decode order differs from presentation order, so each sample must carry a
    // decode time that is no later than its sample time.
    for (const auto& s : a.samples) {
        ASSERT_TRUE(s.decode_time);
        EXPECT_LE(*s.decode_time, s.sample_time);
    }

    auto global = make_x264_encoder(plan(30), size, X264Options{true, std::nullopt});
    ASSERT_TRUE(global);
    EXPECT_FALSE(global->encoder->sequence_header()->empty());
}

// The most frames fed whose packet had not come out yet, over a run of `count` frames.
std::size_t most_frames_held(video::AsyncH264Encoder& encoder, Size size, int count) {
    auto frame = Nv12Frame::make(size);
    EXPECT_TRUE(frame);
    const std::shared_ptr<FrameTexture> texture = *frame;
    std::size_t fed = 0;
    std::size_t out = 0;
    std::size_t most = 0;
    // Feeds without waiting for need_input. After draining ready outputs, it counts how many fed
    // frames still have no packet; the largest such gap over the run is the encoder's delay in
    // frames.
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(encoder.feed(texture, i * std::int64_t{166'667}, 166'667));
        ++fed;
        while (*encoder.next_event() == video::EncoderEvent::have_output) {
            EXPECT_TRUE(encoder.take_output());
            ++out;
        }
        most = std::max(most, fed - out);
    }
    return most;
}

// In low-delay mode without B-frames, each packet must come out during its own frame's feed. With
// B-frames, at most the B-frame count is held. Offline mode uses look-ahead and must hold at least
// five frames over the 40 feeds.
TEST(X264Encoder, ALowDelayEncoderHoldsNoFrameBeyondItsBFrames) {
    struct Case {
        const char* name;
        std::uint8_t b_frames;
        bool low_delay;
        std::size_t most_held_min;
        std::size_t most_held_max;
    };
    const Case cases[] = {
        {"low delay, no B-frames: each packet out of its own feed", 0, true, 0, 0},
        {"low delay, 2 B-frames: held only for the B-frames", 2, true, 1, 2},
        {"offline: the look-ahead holds frames", 0, false, 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X264Options options;
        options.low_delay = c.low_delay;
        auto made = make_x264_encoder(plan(60, "balanced", c.b_frames), {320, 240}, options);
        ASSERT_TRUE(made) << made.error().message;
        const std::size_t held = most_frames_held(*made->encoder, {320, 240}, 40);
        EXPECT_GE(held, c.most_held_min);
        EXPECT_LE(held, c.most_held_max);
    }
}

// The encoder is still created from a plan with fps 0, and its description reports GOP 0 exactly
// as the plan gives it.
TEST(X264Encoder, FrameRateZeroIsTakenAsOne) {
    auto encoder = make_x264_encoder(plan(0), {160, 120});
    ASSERT_TRUE(encoder) << encoder.error().message;
    EXPECT_EQ(encoder->description, "libx264 veryfast (x264, H.264 8/12 Mbps, GOP 0, B 0)");
}

}  // namespace
}  // namespace nurvo::media
