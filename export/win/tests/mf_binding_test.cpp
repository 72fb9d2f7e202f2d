// The Media Foundation re-encode's pieces under Wine: the attribute stores and media types it
// builds, the frame locks, the rate-control calls and the sink over a scripted sink writer, and
// the source reader decoding a committed clip (Wine has a decoder but no H.264 encoder).
#include <windows.h>

#include <codecapi.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "export/nv12/pack_frame.h"
#include "export/transcode.h"
#include "export/win/mf_frame.h"
#include "export/win/mf_session.h"
#include "export/win/mf_sink.h"
#include "export/win/mf_source.h"
#include "export/win/mf_step.h"
#include "export/win/mf_types.h"
#include "export/win/tests/mf_fakes.h"
#include "media/win/hresult_text.h"

namespace nurvo::exporter {
namespace {

using testing::FakeCodec;
using testing::FakeSinkWriter;

// Every test in this fixture runs inside a started Media Foundation session. If the session cannot
// start, the test stops in SetUp and reports the start's message, and no test body runs without
// one.
class MediaFoundationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Result<std::shared_ptr<MediaFoundationSession>> started = MediaFoundationSession::start();
        ASSERT_TRUE(started) << started.error().message;
        session_ = *started;
    }
    // Handed to make_mf_sink and make_mf_source by the sink, source and engine tests below. The
    // engine test captures its own copy for the source factory it builds.
    std::shared_ptr<MediaFoundationSession> session_;
};

// Reads one 32-bit attribute. The value starts at 0xFFFFFFFF, so a missing key fails the EXPECT
// here and also fails the caller's comparison against any ordinary expected value.
UINT32 number(IMFAttributes* store, REFGUID key) {
    UINT32 value = 0xFFFFFFFF;
    EXPECT_TRUE(SUCCEEDED(store->GetUINT32(key, &value)));
    return value;
}

// Splits a packed 64-bit attribute into its high and low halves. For example, a frame size stored
// as (1280 << 32) | 720 reads back as {1280, 720}, the same packing the decoded-type test writes.
std::pair<UINT32, UINT32> pair(IMFAttributes* store, REFGUID key) {
    UINT64 value = 0;
    EXPECT_TRUE(SUCCEEDED(store->GetUINT64(key, &value)));
    return {static_cast<UINT32>(value >> 32), static_cast<UINT32>(value)};
}

// Reports a missing key and a different GUID the same way, as false. It records no failure itself,
// so callers decide whether to expect true or false.
bool has_guid(IMFAttributes* store, REFGUID key, REFGUID expected) {
    GUID value{};
    return SUCCEEDED(store->GetGUID(key, &value)) && ::IsEqualGUID(value, expected);
}

// The attribute stores must each turn on hardware transforms. The reader must also turn on
// advanced video processing, and the writer must ask for the MPEG-4 container.
TEST_F(MediaFoundationTest, TheReaderAndWriterAttributesAllowHardwareAndChooseTheirFeatures) {
    Result<ComPtr<IMFAttributes>> reader = reader_attributes();
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(number(reader->Get(), MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS), 1U);
    EXPECT_EQ(number(reader->Get(), MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING), 1U);

    Result<ComPtr<IMFAttributes>> writer = writer_attributes();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(number(writer->Get(), MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS), 1U);
    EXPECT_TRUE(
        has_guid(writer->Get(), MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4));

    Result<ComPtr<IMFMediaType>> sized = nv12_request(1280, 720);
    ASSERT_TRUE(sized);
    EXPECT_TRUE(has_guid(sized->Get(), MF_MT_SUBTYPE, MFVideoFormat_NV12));
    EXPECT_EQ(pair(sized->Get(), MF_MT_FRAME_SIZE), std::make_pair(1280U, 720U));
    // A 0 x 0 request must carry no frame size at all, which leaves the reader's output at the
    // decoder's own size. The GetUINT64 below must therefore fail.
    Result<ComPtr<IMFMediaType>> unsized = nv12_request(0, 0);
    ASSERT_TRUE(unsized);
    UINT64 size = 0;
    EXPECT_FALSE(SUCCEEDED((*unsized)->GetUINT64(MF_MT_FRAME_SIZE, &size)));
    Result<ComPtr<IMFMediaType>> pcm = pcm_request();
    ASSERT_TRUE(pcm);
    EXPECT_TRUE(has_guid(pcm->Get(), MF_MT_SUBTYPE, MFAudioFormat_PCM));
    EXPECT_EQ(number(pcm->Get(), MF_MT_AUDIO_BITS_PER_SAMPLE), 16U);

    // Given the native type: what the AAC encoder takes of it, asked of the reader.
    constexpr UINT32 unset = 0;
    // Rows of native channel counts and rates with what the request should add. For example, 6
    // channels at 48 kHz ask for 2 channels and leave the rate alone, and 8 channels at 22,050 Hz
    // ask for 2 channels at 48,000.
    const struct {
        UINT32 channels, rate;              // of the native type
        UINT32 asked_channels, asked_rate;  // unset: left to the reader
    } natives[] = {
        {2, 48'000, unset, unset},  {1, 44'100, unset, unset}, {6, 48'000, 2, unset},
        {2, 96'000, unset, 48'000}, {8, 22'050, 2, 48'000},
    };
    // The reads below start both values at 0. The test counts on an absent key leaving that 0 in
    // place, so an expectation of unset means the request carries no such key.
    for (const auto& n : natives) {
        // Packs the row into one traceable number. For example, 6 channels at 48,000 Hz shows as
        // 6048000, so a failure names the row.
        SCOPED_TRACE(n.channels * 1'000'000 + n.rate);
        ComPtr<IMFMediaType> native;
        ASSERT_TRUE(SUCCEEDED(::MFCreateMediaType(native.GetAddressOf())));
        native->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, n.channels);
        native->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, n.rate);
        Result<ComPtr<IMFMediaType>> asked = pcm_request(native.Get());
        ASSERT_TRUE(asked);
        UINT32 channels = unset;
        UINT32 rate = unset;
        (*asked)->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        (*asked)->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
        EXPECT_EQ(channels, n.asked_channels);
        EXPECT_EQ(rate, n.asked_rate);
        EXPECT_EQ(number(asked->Get(), MF_MT_AUDIO_BITS_PER_SAMPLE), 16U);
    }
}

// The SinkFormat fields run width, height, frame rate, video bitrate, audio bitrate and the PCM
// format. The expected values are the plan's numbers carried unchanged into the encoder types.
TEST_F(MediaFoundationTest, TheEncoderTypesCarryThePlan) {
    const SinkFormat format{1280, 720, 30, 2'325'333, 128'000, PcmFormat{48'000, 2}};
    Result<ComPtr<IMFMediaType>> h264 = h264_output_type(format);
    ASSERT_TRUE(h264) << h264.error().message;
    IMFMediaType* out = h264->Get();
    EXPECT_TRUE(has_guid(out, MF_MT_MAJOR_TYPE, MFMediaType_Video));
    EXPECT_TRUE(has_guid(out, MF_MT_SUBTYPE, MFVideoFormat_H264));
    EXPECT_EQ(number(out, MF_MT_AVG_BITRATE), 2'325'333U);
    // 2 is the progressive interlace mode in Media Foundation's interlace enumeration.
    EXPECT_EQ(number(out, MF_MT_INTERLACE_MODE), 2U);
    // 77 is the H.264 Main profile number.
    EXPECT_EQ(number(out, MF_MT_MPEG2_PROFILE), 77U);
    EXPECT_EQ(pair(out, MF_MT_FRAME_SIZE), std::make_pair(1280U, 720U));
    EXPECT_EQ(pair(out, MF_MT_FRAME_RATE), std::make_pair(30U, 1U));
    EXPECT_EQ(pair(out, MF_MT_PIXEL_ASPECT_RATIO), std::make_pair(1U, 1U));

    // A width of 962 is even but not a multiple of 4 or 16. A tightly packed input must still give
    // a stride of exactly 962, with no rounding up.
    Result<ComPtr<IMFMediaType>> nv12 = nv12_input_type(SinkFormat{962, 540, 24, 1, 1, {}});
    ASSERT_TRUE(nv12) << nv12.error().message;
    IMFMediaType* in = nv12->Get();
    EXPECT_TRUE(has_guid(in, MF_MT_SUBTYPE, MFVideoFormat_NV12));
    EXPECT_EQ(pair(in, MF_MT_FRAME_SIZE), std::make_pair(962U, 540U));
    EXPECT_EQ(pair(in, MF_MT_FRAME_RATE), std::make_pair(24U, 1U));
    EXPECT_EQ(pair(in, MF_MT_PIXEL_ASPECT_RATIO), std::make_pair(1U, 1U));
    EXPECT_EQ(number(in, MF_MT_INTERLACE_MODE), 2U);
    EXPECT_EQ(number(in, MF_MT_DEFAULT_STRIDE), 962U);
    EXPECT_EQ(number(in, MF_MT_ALL_SAMPLES_INDEPENDENT), 1U);

    const ComPtr<IMFAttributes> parameters = cbr_encoding_parameters(2'325'333);
    ASSERT_TRUE(parameters);
    // 0 is the CBR value of the common rate-control mode codec property.
    EXPECT_EQ(number(parameters.Get(), CODECAPI_AVEncCommonRateControlMode), 0U);
    EXPECT_EQ(number(parameters.Get(), CODECAPI_AVEncCommonMeanBitRate), 2'325'333U);

    // Each row gives the PCM input, the audio bitrate and the AAC type expected for them. The
    // channel count becomes 1 or 2, with 0 giving 1 and 6 giving 2. The byte rate is 12,000 below
    // 128,000 bit/s, so 127,999 gives 12,000 and 128,000 gives 16,000.
    const struct {
        PcmFormat pcm;
        std::uint32_t audio_bitrate;
        UINT32 aac_channels;
        UINT32 bytes_per_second;
    } cases[] = {
        {{48'000, 2}, 128'000, 2, 16'000},
        {{44'100, 1}, 96'000, 1, 12'000},
        {{48'000, 6}, 64'000, 2, 12'000},
        {{22'050, 0}, 127'999, 1, 12'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio_bitrate);
        Result<ComPtr<IMFMediaType>> aac = aac_output_type(c.pcm, c.audio_bitrate);
        ASSERT_TRUE(aac) << aac.error().message;
        EXPECT_TRUE(has_guid(aac->Get(), MF_MT_SUBTYPE, MFAudioFormat_AAC));
        EXPECT_EQ(number(aac->Get(), MF_MT_AUDIO_BITS_PER_SAMPLE), 16U);
        // The AAC rate is the PCM rate as given, here even 22,050. Resampling is asked of the
        // reader in pcm_request, not of this type.
        EXPECT_EQ(number(aac->Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND), c.pcm.sample_rate);
        EXPECT_EQ(number(aac->Get(), MF_MT_AUDIO_NUM_CHANNELS), c.aac_channels);
        EXPECT_EQ(number(aac->Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND), c.bytes_per_second);
    }
    Result<ComPtr<IMFMediaType>> pcm = pcm_input_type(PcmFormat{44'100, 2});
    ASSERT_TRUE(pcm);
    // 2 channels times 2 bytes per 16-bit sample gives 4. The 176,400 below is 44,100 frames a
    // second times those 4 bytes.
    EXPECT_EQ(number(pcm->Get(), MF_MT_AUDIO_BLOCK_ALIGNMENT), 4U);
    EXPECT_EQ(number(pcm->Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 176'400U);
}

// Covers each fallback in decoded_video against a requested size of 1280 x 720. With no size, that
// size is used. With no stride, the width's even value is used, so 1280 stays 1280 and 641 gives
// 640. A negative stride counts by its magnitude, so -704 gives 704. A missing rate or a 25/0 rate
// gives 60.
TEST_F(MediaFoundationTest, TheDecodedTypeGivesSizeStrideAndRate) {
    // Marks a row with no frame size or no rate. It also appears as the trace value of the row
    // with no size.
    constexpr UINT32 absent = 0xFFFFFFFF;
    const struct {
        UINT32 width, height;                     // absent: no frame size
        std::int32_t stride;                      // 0: none
        UINT32 rate_numerator, rate_denominator;  // absent: no rate
        DecodedVideo expected;
    } cases[] = {
        {1920, 1088, 2048, 60, 1, {1920, 1088, 2048, 60.0}},
        {absent, absent, 0, absent, absent, {1280, 720, 1280, 60.0}},
        {641, 360, -704, 30'000, 1'001, {641, 360, 704, 30'000.0 / 1'001.0}},
        {641, 360, 0, 25, 0, {641, 360, 640, 60.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ComPtr<IMFMediaType> type;
        ASSERT_TRUE(SUCCEEDED(::MFCreateMediaType(type.GetAddressOf())));
        if (c.width != absent) {
            type->SetUINT64(MF_MT_FRAME_SIZE, (UINT64{c.width} << 32) | c.height);
        }
        if (c.stride != 0) {
            // The signed stride is stored through its UINT32 bit pattern. For example, -704 goes
            // in as 0xFFFFFD40, and decoded_video must read it back as the magnitude 704.
            type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(c.stride));
        }
        if (c.rate_numerator != absent) {
            type->SetUINT64(MF_MT_FRAME_RATE,
                            (UINT64{c.rate_numerator} << 32) | c.rate_denominator);
        }
        const DecodedVideo video = decoded_video(*type.Get(), 1280, 720);
        EXPECT_EQ(video.width, c.expected.width);
        EXPECT_EQ(video.height, c.expected.height);
        EXPECT_EQ(video.stride, c.expected.stride);
        EXPECT_DOUBLE_EQ(video.frame_rate, c.expected.frame_rate);
    }
    // A type with no audio keys at all must fall back to 48,000 Hz and two channels.
    ComPtr<IMFMediaType> bare;
    ASSERT_TRUE(SUCCEEDED(::MFCreateMediaType(bare.GetAddressOf())));
    const PcmFormat defaults = decoded_pcm(*bare.Get());
    EXPECT_EQ(defaults.sample_rate, 48'000U);
    EXPECT_EQ(defaults.channels, 2U);
}

// An NV12 picture whose luma rows hold their row number and chroma rows 200 + theirs.
void paint(std::uint8_t* first_row, std::size_t pitch, std::size_t plane_rows, std::uint32_t width,
           std::uint32_t height) {
    // Luma rows lie pitch bytes apart, starting at first_row. Only width bytes of each row are
    // set, so any padding between width and pitch keeps whatever it held.
    for (std::size_t row = 0; row < height; ++row) {
        std::memset(first_row + row * pitch, static_cast<int>(row), width);
    }
    // The interleaved chroma plane starts plane_rows rows below the first row and has height / 2
    // rows. For example, with a pitch of 128 and 40 plane rows, chroma row 0 starts at byte 5,120
    // and holds 200.
    for (std::size_t row = 0; row < height / 2; ++row) {
        std::memset(first_row + (plane_rows + row) * pitch, static_cast<int>(200 + row), width);
    }
}

// Builds the expected packed picture, with the pitch equal to the width and the chroma plane right
// after the luma. For 64 x 36 this is 3,456 bytes, and every pack_frame result below is compared
// against it.
std::vector<std::uint8_t> painted(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> packed(std::size_t{width} * height * 3 / 2);
    paint(packed.data(), width, height, width, height);
    return packed;
}

// Wraps one buffer in a fresh sample. A failure is recorded, but the sample is still returned.
ComPtr<IMFSample> sample_of(IMFMediaBuffer* buffer) {
    ComPtr<IMFSample> sample;
    EXPECT_TRUE(SUCCEEDED(::MFCreateSample(sample.GetAddressOf())));
    EXPECT_TRUE(SUCCEEDED(sample->AddBuffer(buffer)));
    return sample;
}

TEST_F(MediaFoundationTest, DecodedFramesAreReadWithinTheirLockedBuffer) {
    constexpr std::uint32_t width = 64;
    constexpr std::uint32_t height = 36;
    // The first 32 bits of a video subtype GUID are its FOURCC, which is the format
    // MFCreate2DMediaBuffer takes.
    const DWORD nv12 = MFVideoFormat_NV12.Data1;

    // A 2-D buffer as decoders hand out: rows a pitch apart, read through its own lock.
    ComPtr<IMFMediaBuffer> rows;
    ASSERT_TRUE(
        SUCCEEDED(::MFCreate2DMediaBuffer(width, height, nv12, FALSE, rows.GetAddressOf())));
    {
        ComPtr<IMF2DBuffer> two_d;
        ASSERT_TRUE(SUCCEEDED(rows.As(&two_d)));
        BYTE* first = nullptr;
        LONG pitch = 0;
        // The 2-D lock may hand back a pitch wider than 64. The picture is painted with that
        // pitch, and it is unlocked before BufferLock::frame takes its own lock.
        ASSERT_TRUE(SUCCEEDED(two_d->Lock2D(&first, &pitch)));
        paint(first, static_cast<std::size_t>(pitch), height, width, height);
        two_d->Unlock2D();
    }
    Result<BufferLock::Frame> frame =
        BufferLock::frame(*sample_of(rows.Get()).Get(), width, height, width);
    ASSERT_TRUE(frame) << frame.error().message;
    // The stride comes from the 2-D buffer's own pitch, not from the width passed in. It can only
    // be equal to or larger than the width.
    EXPECT_GE(frame->stride, width);
    EXPECT_EQ(frame->plane_rows, height);
    EXPECT_EQ(
        nv12::pack_frame(frame->lock.bytes(), frame->stride, frame->plane_rows, width, height),
        painted(width, height));

    // A contiguous buffer: rows the type's stride apart, the chroma plane after 40 rows.
    constexpr std::size_t stride = 128;
    constexpr std::size_t plane_rows = 40;
    // Fills the whole buffer with 0xEE before painting. Any byte read from outside the painted
    // rows then breaks the comparison with painted(). Painting happens only when the length covers
    // 128 x (40 + 18) = 7,424 bytes.
    const auto plain_frame = [&](std::size_t length) {
        ComPtr<IMFMediaBuffer> plain;
        EXPECT_TRUE(
            SUCCEEDED(::MFCreateMemoryBuffer(static_cast<DWORD>(length), plain.GetAddressOf())));
        BYTE* data = nullptr;
        EXPECT_TRUE(SUCCEEDED(plain->Lock(&data, nullptr, nullptr)));
        std::memset(data, 0xEE, length);
        if (length >= stride * (plane_rows + height / 2)) {
            paint(data, stride, plane_rows, width, height);
        }
        plain->Unlock();
        plain->SetCurrentLength(static_cast<DWORD>(length));
        return BufferLock::frame(*sample_of(plain.Get()).Get(), width, height, stride);
    };
    // 128 x 40 x 3 / 2 = 7,680 bytes. The 40 plane rows expected below are what 7,680 bytes give
    // at a 128 stride in a 3/2 layout.
    Result<BufferLock::Frame> contiguous = plain_frame(stride * plane_rows * 3 / 2);
    ASSERT_TRUE(contiguous) << contiguous.error().message;
    EXPECT_EQ(contiguous->stride, stride);
    EXPECT_EQ(contiguous->plane_rows, plane_rows);
    EXPECT_EQ(nv12::pack_frame(contiguous->lock.bytes(), contiguous->stride, contiguous->plane_rows,
                               width, height),
              painted(width, height));
    // Shorter than the picture: the layout does not fit and nothing is read past the end.
    Result<BufferLock::Frame> short_one = plain_frame(stride * 50);
    ASSERT_TRUE(short_one) << short_one.error().message;
    EXPECT_FALSE(nv12::pack_frame(short_one->lock.bytes(), short_one->stride, short_one->plane_rows,
                                  width, height));

    // A 2-D buffer shorter than the picture it is said to hold, and a bottom-up surface
    // (negative pitch): both refused, not read past their ends or backwards.
    Result<BufferLock::Frame> too_short =
        BufferLock::frame(*sample_of(rows.Get()).Get(), width, height * 2, width);
    ASSERT_FALSE(too_short);
    EXPECT_EQ(too_short.error().message, "unexpected decoded frame layout");
    ComPtr<IMFMediaBuffer> bottom_up;
    // TRUE makes a bottom-up RGB32 surface, whose 2-D lock reports a negative pitch.
    ASSERT_TRUE(SUCCEEDED(::MFCreate2DMediaBuffer(width, height, MFVideoFormat_RGB32.Data1, TRUE,
                                                  bottom_up.GetAddressOf())));
    Result<BufferLock::Frame> refused =
        BufferLock::frame(*sample_of(bottom_up.Get()).Get(), width, height, width);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unexpected decoded frame layout");
}

// set_cbr_rate_control asks the writer once for the encoder's codec interface on the given stream.
// It sets the mode before the bitrate. Each refusal, or an unreachable encoder, becomes one log
// line rather than an error.
TEST_F(MediaFoundationTest, RateControlIsAskedOfTheEncoderAndItsRefusalsAreLines) {
    // In the last two rows the encoder refuses one property. The two sets checked below still both
    // happen in order, so a refused mode does not skip the bitrate.
    const struct {
        bool offered;
        std::optional<GUID> refused;
        std::vector<std::string> lines;
    } cases[] = {
        {true, std::nullopt, {}},
        {false,
         std::nullopt,
         {"encoder rate control not reachable: " +
          win::hresult_description(MF_E_UNSUPPORTED_SERVICE)}},
        {true,
         CODECAPI_AVEncCommonMeanBitRate,
         {"encoder ignores mean bitrate=2325333: " + win::hresult_description(E_INVALIDARG)}},
        {true,
         CODECAPI_AVEncCommonRateControlMode,
         {"encoder ignores rate control (CBR)=0: " + win::hresult_description(E_INVALIDARG)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "" : c.lines.front());
        FakeCodec codec;
        codec.refused = c.refused;
        FakeSinkWriter writer;
        writer.codec = c.offered ? &codec : nullptr;
        std::vector<std::string> lines;
        set_cbr_rate_control(writer, 3, 2'325'333,
                             [&](std::string_view line) { lines.emplace_back(line); });
        // Exactly one service request, for stream 3, in every row, including the row whose writer
        // offers no codec.
        EXPECT_EQ(writer.calls, std::vector<std::string>{"GetServiceForStream 3 null"});
        EXPECT_EQ(lines, c.lines);
        if (c.offered) {
            ASSERT_EQ(codec.sets.size(), 2U);
            EXPECT_TRUE(::IsEqualGUID(codec.sets[0].property, CODECAPI_AVEncCommonRateControlMode));
            EXPECT_EQ(codec.sets[0].type, VT_UI4);
            EXPECT_EQ(codec.sets[0].value, 0U);
            EXPECT_TRUE(::IsEqualGUID(codec.sets[1].property, CODECAPI_AVEncCommonMeanBitRate));
            EXPECT_EQ(codec.sets[1].type, VT_UI4);
            EXPECT_EQ(codec.sets[1].value, 2'325'333U);
        }
        // The fake codec starts with one reference of its own. Getting back to 1 shows that every
        // interface handed out was released, on the refusal paths as well.
        EXPECT_EQ(codec.references, 1U);  // every reference taken was given back
    }
}

// Stands in for the sink writer's creation. It refuses with E_INVALIDARG any attributes without
// the MPEG-4 container, so the sink must pass a writer store. It hands out the fake with an added
// reference for the sink to release. The fake must outlive the returned sink.
std::unique_ptr<EncodingSink> sink_over(FakeSinkWriter& writer,
                                        std::shared_ptr<MediaFoundationSession> session,
                                        HRESULT creation = S_OK) {
    return make_mf_sink(
        std::move(session), [&writer, creation](const std::filesystem::path&,
                                                IMFAttributes* attributes, IMFSinkWriter** out) {
            GUID container{};
            if (attributes == nullptr ||
                FAILED(attributes->GetGUID(MF_TRANSCODE_CONTAINERTYPE, &container)) ||
                !::IsEqualGUID(container, MFTranscodeContainerType_MPEG4)) {
                return E_INVALIDARG;
            }
            // A failing creation code is returned as it is, which lets the refused-step test check
            // that the sink's message carries E_ACCESSDENIED's code.
            if (FAILED(creation)) {
                return creation;
            }
            writer.AddRef();
            *out = &writer;
            return S_OK;
        });
}

TEST_F(MediaFoundationTest, TheSinkFeedsTheWriterInStepOrder) {
    // A 64 x 36 picture at 30 fps, with 400,000 bit/s of video and 64,000 of stereo 48 kHz audio.
    const SinkFormat format{64, 36, 30, 400'000, 64'000, PcmFormat{48'000, 2}};
    FakeSinkWriter writer;
    FakeCodec codec;
    writer.codec = &codec;
    {
        std::unique_ptr<EncodingSink> sink = sink_over(writer, session_);
        Result<bool> opened = sink->open("out.mp4", format);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE(*opened);
        const std::vector<std::uint8_t> frame = painted(64, 36);
        const std::vector<std::uint8_t> pcm(4096, 7);
        ASSERT_TRUE(sink->write_video(frame, 0, 333'333));
        ASSERT_TRUE(sink->write_audio(pcm, 213'333, 213'333));
        // An audio tick must reach the writer as a tick on stream 1, the audio stream's index, at
        // the same time.
        ASSERT_TRUE(sink->stream_tick(StreamKind::audio, 500'000));
        ASSERT_TRUE(sink->finish());
        ASSERT_EQ(writer.written.size(), 2U);
        EXPECT_EQ(writer.written[0].stream, 0U);
        EXPECT_EQ(writer.written[0].time, 0);
        EXPECT_EQ(writer.written[0].duration, 333'333);
        EXPECT_EQ(writer.written[0].bytes, frame);
        EXPECT_EQ(writer.written[1].stream, 1U);
        EXPECT_EQ(writer.written[1].time, 213'333);
        EXPECT_EQ(writer.written[1].bytes, pcm);
        EXPECT_EQ(writer.ticks, (std::vector<std::pair<DWORD, LONGLONG>>{{1, 500'000}}));
    }
    // The video stream is added and fed NV12 with CBR parameters at 400,000 before its rate
    // control is asked. The audio stream follows. Writing starts only after both streams have
    // their types.
    EXPECT_EQ(writer.calls,
              (std::vector<std::string>{
                  "AddStream H264", "SetInputMediaType 0 NV12 mode 0 at 400000",
                  "GetServiceForStream 0 null", "AddStream AAC", "SetInputMediaType 1 PCM",
                  "BeginWriting", "WriteSample 0", "WriteSample 1", "Finalize"}));
    // The sink released the reference that creation added, leaving only the fake's own.
    EXPECT_EQ(writer.references, 1U);
}

// failing names the writer call to refuse, and time says which call of that name refuses, starting
// from 1. The second AddStream and the second SetInputMediaType belong to the audio stream, and
// refusing them must drop the audio, not fail the open.
TEST_F(MediaFoundationTest, EachRefusedStepFailsWithItsTextOrDropsTheAudio) {
    const SinkFormat format{64, 36, 30, 400'000, 64'000, PcmFormat{48'000, 2}};
    const struct {
        std::string failing;
        int time;
        std::string error;  // empty: the sink opens without audio
    } cases[] = {
        {"create", 1, "create the output file failed: "},
        {"AddStream", 1, "add the video stream failed: "},
        {"SetInputMediaType", 1, "feed NV12 to the H.264 encoder failed: "},
        {"BeginWriting", 1, "start writing failed: "},
        {"AddStream", 2, ""},
        {"SetInputMediaType", 2, ""},
        {"WriteSample", 1, "encode failed: "},
        {"Finalize", 1, "finish the file failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing + " " + std::to_string(c.time));
        FakeSinkWriter writer;
        FakeCodec codec;
        writer.codec = &codec;
        writer.failing = c.failing;
        writer.failing_time = c.time;
        std::unique_ptr<EncodingSink> sink =
            sink_over(writer, session_, c.failing == "create" ? E_ACCESSDENIED : S_OK);
        Result<bool> opened = sink->open("out.mp4", format);
        // Each step runs only if the ones before it succeeded. A default Result<void> counts as
        // success, so the first error found is the one to check.
        Result<void> written = opened ? sink->write_video(painted(64, 36), 0, 1) : Result<void>();
        Result<void> finished = opened && written ? sink->finish() : Result<void>();
        const Error* error = !opened     ? &opened.error()
                             : !written  ? &written.error()
                             : !finished ? &finished.error()
                                         : nullptr;
        if (c.error.empty()) {
            ASSERT_EQ(error, nullptr) << error->message;
            EXPECT_FALSE(*opened);
            // The frame still goes to the video stream; nothing is written for audio.
            ASSERT_TRUE(sink->write_audio(std::vector<std::uint8_t>(64), 0, 1));
            EXPECT_EQ(writer.written.size(), 1U);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->message.starts_with(c.error)) << error->message;
        // Creation is refused with E_ACCESSDENIED. The other codes are what the fake writer
        // returns for its refused calls.
        EXPECT_TRUE(
            error->message.ends_with(c.failing == "create" ? "(0x80070005)" : "(0x80004005)"))
            << error->message;
    }
}

// The committed clip's packets as ffprobe listed them: "packet <track> <pts> …".
struct ProbedPackets {
    // In the file's 90 kHz units. Each converts to the source's 100-ns units as pts x 10,000,000 /
    // 90,000, so 3,000 ticks become 333,333.
    std::vector<std::int64_t> video_pts;  // in the video track's 90 kHz
    std::int64_t audio_samples = 0;       // presented (pts ≥ 0), 1,024 per packet
};

// Skips every line that does not start with the word packet followed by a track and a pts. Audio
// packets with a negative pts are left uncounted as priming, and each counted one adds 1,024
// samples.
ProbedPackets probed_packets(const std::filesystem::path& file) {
    ProbedPackets packets;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        int track = -1;
        std::int64_t pts = 0;
        if (!(words >> word) || word != "packet" || !(words >> track >> pts)) {
            continue;
        }
        if (track == 0) {
            packets.video_pts.push_back(pts);
        } else if (track == 1 && pts >= 0) {
            packets.audio_samples += 1024;
        }
    }
    return packets;
}

TEST_F(MediaFoundationTest, TheSourceDecodesTheClipToNv12AndPcm) {
    const std::filesystem::path media = nurvo::testing::source_dir() / "testdata" / "media";
    const ProbedPackets probed = probed_packets(media / "small.packets");
    // The clip's listing must have 60 video packets, the same number of frames the decode below
    // has to produce.
    ASSERT_EQ(probed.video_pts.size(), 60U);

    const std::filesystem::path clip = media / "small.mp4";
    Result<::nurvo::os::ReadableFile> file = ::nurvo::os::ReadableFile::open_regular(clip);
    ASSERT_TRUE(file) << file.error().message;
    std::unique_ptr<DecodedSource> source = make_mf_source(session_);
    // Asks for 128 x 72. The reported size must be that size, and the audio must be stereo at 48
    // kHz.
    Result<DecodedFormat> format = source->open(SourceClip{clip, *file}, 128, 72);
    ASSERT_TRUE(format) << format.error().message;
    EXPECT_EQ(format->width, 128U);
    EXPECT_EQ(format->height, 72U);
    EXPECT_NEAR(format->frame_rate, 30.0, 0.01);
    ASSERT_TRUE(format->audio);
    EXPECT_EQ(format->audio->sample_rate, 48'000U);
    EXPECT_EQ(format->audio->channels, 2U);
    ASSERT_TRUE(source->seek(0));

    std::vector<std::int64_t> frame_times;
    std::int64_t pcm_bytes = 0;
    bool video_done = false;
    bool audio_done = false;
    // Reads until each stream has ended once. An ended stream is deselected, so later reads come
    // only from the other.
    while (!video_done || !audio_done) {
        Result<SourceRead> read = source->read();
        ASSERT_TRUE(read) << read.error().message;
        if (const auto* ended = std::get_if<StreamEnded>(&*read)) {
            (ended->stream == StreamKind::video ? video_done : audio_done) = true;
            source->deselect(ended->stream);
        } else if (const auto* frame = std::get_if<DecodedFrame>(&*read)) {
            frame_times.push_back(frame->time);
            ASSERT_TRUE(nv12::pack_frame(frame->bytes, frame->stride, frame->plane_rows, 128, 72));
        } else if (const auto* pcm = std::get_if<DecodedPcm>(&*read)) {
            pcm_bytes += static_cast<std::int64_t>(pcm->bytes.size());
        }
    }
    ASSERT_EQ(frame_times.size(), probed.video_pts.size());
    for (std::size_t i = 0; i < frame_times.size(); ++i) {
        // Each frame time must match its packet's pts converted to 100-ns units, within 1 unit for
        // the truncation of the division.
        EXPECT_NEAR(frame_times[i], probed.video_pts[i] * 10'000'000 / 90'000, 1) << i;
    }
    // All presented audio, give or take the decoder's first frame.
    EXPECT_NEAR(pcm_bytes / 4, probed.audio_samples, 1024);

    // Bytes that are no MP4 (the packet list beside the clip), read through the open file.
    const std::filesystem::path text = media / "small.packets";
    Result<::nurvo::os::ReadableFile> not_a_clip = ::nurvo::os::ReadableFile::open_regular(text);
    ASSERT_TRUE(not_a_clip) << not_a_clip.error().message;
    // The text file opens as a regular file, but the source must refuse it at its open step, with
    // that step's message.
    Result<DecodedFormat> refused =
        make_mf_source(session_)->open(SourceClip{text, *not_a_clip}, 128, 72);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("open the clip failed: "))
        << refused.error().message;
}

// Keeps what the engine asks of it and writes a small file in place of an encoded one.
class RecordingSink final : public EncodingSink {
  public:
    // Records, for checks after the engine has run, the format the sink was opened with, each
    // frame's time and duration, the PCM byte count and whether finish was called.
    struct Log {
        std::optional<SinkFormat> format;
        std::vector<std::pair<std::int64_t, std::int64_t>> frames;  // time, duration
        std::int64_t pcm_bytes = 0;
        bool finished = false;
    };
    explicit RecordingSink(Log& log) : log_(log) {}

    // Reports audio as accepted exactly when the format carries audio. This is how the engine
    // learns whether to send PCM.
    Result<bool> open(const std::filesystem::path& output, const SinkFormat& format) override {
        log_.format = format;
        output_ = output;
        return format.audio.has_value();
    }
    Result<void> write_video(std::span<const std::uint8_t> nv12, std::int64_t time,
                             std::int64_t duration) override {
        // A packed 128 x 72 NV12 frame is 128 x 72 x 3 / 2 = 13,824 bytes, with no stride padding
        // left in it.
        EXPECT_EQ(nv12.size(), std::size_t{128} * 72 * 3 / 2);
        log_.frames.emplace_back(time, duration);
        return {};
    }
    Result<void> write_audio(std::span<const std::uint8_t> pcm, std::int64_t,
                             std::int64_t) override {
        log_.pcm_bytes += static_cast<std::int64_t>(pcm.size());
        return {};
    }
    Result<void> stream_tick(StreamKind, std::int64_t) override { return {}; }
    Result<void> finish() override {
        log_.finished = true;
        // Writes 1,000 bytes to the output path. That file is what the outcome's byte count must
        // report.
        std::ofstream(output_, std::ios::binary) << std::string(1'000, 'x');
        return {};
    }

  private:
    // A reference, so the Log passed in must outlive the sink.
    Log& log_;
    std::filesystem::path output_;
};

TEST_F(MediaFoundationTest, TheEngineReencodesTheRangeTheSourceReaderDecodes) {
    nurvo::testing::TempDir folder;
    const std::filesystem::path source =
        nurvo::testing::source_dir() / "testdata" / "media" / "small.mp4";
    // 0.1 s from 0.9 s: the copy carries the samples from the keyframe at 0 and exceeds 6,000
    // bytes, which leave 377,600 bit/s of video at the source's size and 30 fps.
    const Job job{
        source.string(), (folder / "compact.mp4").string(), 900, 1000, ExportMode::compact, 6'000};
    RecordingSink::Log log;
    // Copied into the source factory by value, so each source the engine builds gets the fixture's
    // session.
    const std::shared_ptr<MediaFoundationSession> session = session_;
    const TranscodeBinding binding{
        [session]() -> Result<std::unique_ptr<DecodedSource>> { return make_mf_source(session); },
        [&log]() -> Result<std::unique_ptr<EncodingSink>> {
            return std::make_unique<RecordingSink>(log);
        }};
    std::vector<float> progress;
    // The pause gate's first callable always returns false, so the run never waits. Each progress
    // value is kept, to check that the last one is exactly 1.
    Result<Outcome> outcome = transcode_with(
        job, [&](float p) { progress.push_back(p); }, PauseGate{[] { return false; }, [] {}},
        binding);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->bytes, 1'000U);
    EXPECT_TRUE(outcome->reencoded);
    EXPECT_EQ(outcome->detail, "128×72 · 30 fps");
    ASSERT_TRUE(log.format);
    EXPECT_EQ(log.format->width, 128U);
    EXPECT_EQ(log.format->height, 72U);
    EXPECT_EQ(log.format->frame_rate, 30U);
    EXPECT_EQ(log.format->video_bitrate, 377'600U);
    EXPECT_EQ(log.format->audio_bitrate, 64'000U);
    ASSERT_TRUE(log.format->audio);
    // The frames at 0.9, 0.933… and 0.966… s (90 kHz ticks 81,000, 84,000 and 87,000).
    EXPECT_EQ(log.frames, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                              {0, 333'333}, {333'333, 333'333}, {666'666, 333'333}}));
    // About 0.1 s of stereo 16-bit PCM at 48 kHz, in whole decoded blocks around the range.
    EXPECT_GE(log.pcm_bytes, 4 * 4'800 - 4 * 1'024);
    EXPECT_LE(log.pcm_bytes, 4 * 4'800 + 4 * 2 * 1'024);
    EXPECT_TRUE(log.finished);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0F);
}

// A step's text is the step, then " failed: ", then the code's system description ending in its
// hexadecimal code. When the system has no description, the code appears alone.
TEST(MediaFoundationStepTest, AStepsTextNamesTheStepTheMessageAndTheCode) {
    EXPECT_EQ(mf_step_error("seek", static_cast<HRESULT>(0x80070002)),
              "seek failed: " + win::hresult_description(static_cast<HRESULT>(0x80070002)));
    EXPECT_TRUE(mf_step_error("seek", static_cast<HRESULT>(0x80070002)).ends_with(" (0x80070002)"));
    // A code the system has no words for is given alone.
    EXPECT_EQ(mf_step_error("decode", static_cast<HRESULT>(0xA0F01234)),
              "decode failed: 0xA0F01234");
    // Success without an object fails its step too.
    const int* none = nullptr;
    // Even with S_OK, a null object fails the named step.
    Result<void> empty = mf_created(S_OK, none, "open the clip");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().message.starts_with("open the clip failed: "))
        << empty.error().message;
}

}  // namespace
}  // namespace nurvo::exporter
