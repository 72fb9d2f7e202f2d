/*
 * Builds the attribute stores and media types the reader and writer are configured with, and reads
 * back the decoded video and audio formats. Each builder creates a fresh object and queues its
 * attribute sets through a Setter. It returns the object only when every set succeeded; otherwise
 * it returns an error naming the failed step. decoded_video and decoded_pcm never fail: each
 * missing attribute keeps a default.
 */
#include "export/win/mf_types.h"

#include <codecapi.h>
#include <mfapi.h>
#include <mfreadwrite.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "export/win/mf_step.h"

namespace nurvo::exporter {

namespace {

// H.264 Main profile as MF_MT_MPEG2_PROFILE takes it.
constexpr UINT32 h264_main_profile = 77;
// Rate-control mode value written for constant bitrate.
constexpr UINT32 cbr_mode = 0;

// Runs attribute sets in order; the first failure is reported with the step it belongs to.
class Setter {
  public:
    // Keeps references: the store and the text behind `step` must outlive the Setter.
    Setter(IMFAttributes& store, std::string_view step) : store_(store), step_(step) {}

    Setter& guid(REFGUID key, REFGUID value) { return run(store_.SetGUID(key, value)); }
    Setter& number(REFGUID key, UINT32 value) { return run(store_.SetUINT32(key, value)); }
    // Packs two numbers as size and ratio attributes take them: 1920 x 1080 becomes (1920 << 32) |
    // 1080.
    Setter& pair(REFGUID key, UINT32 high, UINT32 low) {
        return run(store_.SetUINT64(key, (static_cast<UINT64>(high) << 32) | low));
    }
    // Renames the step for the sets that follow, but only while nothing has failed, so the error
    // keeps the name of the step that failed.
    Setter& step(std::string_view step) {
        if (SUCCEEDED(result_)) {
            step_ = step;
        }
        return *this;
    }
    Result<void> done() const { return mf_check(result_, step_); }

  private:
    Setter& run(HRESULT hresult) {
        // Only the first failure is kept; later sets still run but cannot overwrite it.
        if (SUCCEEDED(result_)) {
            result_ = hresult;
        }
        return *this;
    }
    IMFAttributes& store_;
    std::string_view step_;
    HRESULT result_ = S_OK;
};

Result<ComPtr<IMFAttributes>> new_attributes() {
    ComPtr<IMFAttributes> store;
    // 2 is an initial size hint; the store grows as needed.
    if (const HRESULT hr = ::MFCreateAttributes(store.GetAddressOf(), 2); FAILED(hr)) {
        return fail(mf_step_error("MFCreateAttributes", hr));
    }
    if (!store) {
        return fail("no attributes");
    }
    return store;
}

Result<ComPtr<IMFMediaType>> new_type() {
    ComPtr<IMFMediaType> type;
    const HRESULT hr = ::MFCreateMediaType(type.GetAddressOf());
    if (auto created = mf_created(hr, type.Get(), "MFCreateMediaType"); !created) {
        return fail(std::move(created.error()));
    }
    return type;
}

template <class T>
Result<ComPtr<T>> finished(ComPtr<T> object, const Setter& setter) {
    if (auto set = setter.done(); !set) {
        return fail(std::move(set.error()));
    }
    return object;
}

// Clears the lowest bit: 1921 becomes 1920, even values stay.
std::uint32_t even(std::uint32_t value) noexcept {
    return value & ~std::uint32_t{1};
}

}  // namespace

Result<ComPtr<IMFAttributes>> reader_attributes() {
    Result<ComPtr<IMFAttributes>> store = new_attributes();
    if (!store) {
        return store;
    }
    Setter set(*store->Get(), "reader attrs");
    // Advanced video processing lets the reader convert to NV12 and scale to a requested size.
    set.number(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, TRUE)
        .number(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, TRUE);
    return finished(std::move(*store), set);
}

Result<ComPtr<IMFAttributes>> writer_attributes() {
    Result<ComPtr<IMFAttributes>> store = new_attributes();
    if (!store) {
        return store;
    }
    Setter set(*store->Get(), "writer attrs");
    set.number(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, TRUE)
        .guid(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4);
    return finished(std::move(*store), set);
}

Result<ComPtr<IMFMediaType>> nv12_request(std::uint32_t width, std::uint32_t height) {
    Result<ComPtr<IMFMediaType>> type = new_type();
    if (!type) {
        return type;
    }
    Setter set(*type->Get(), "video type");
    set.guid(MF_MT_MAJOR_TYPE, MFMediaType_Video).guid(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    // 0 x 0 omits the size so the decoder's own size is kept; e.g. a failing size set reports
    // "video size", a failing subtype "video type".
    if (width != 0 || height != 0) {
        set.step("video size").pair(MF_MT_FRAME_SIZE, width, height);
    }
    return finished(std::move(*type), set);
}

Result<ComPtr<IMFMediaType>> pcm_request(IMFMediaType* native) {
    Result<ComPtr<IMFMediaType>> type = new_type();
    if (!type) {
        return type;
    }
    Setter set(*type->Get(), "audio type");
    set.guid(MF_MT_MAJOR_TYPE, MFMediaType_Audio)
        .guid(MF_MT_SUBTYPE, MFAudioFormat_PCM)
        .number(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    UINT32 channels = 0;
    // More than two channels are asked down-mixed to stereo; two or fewer keep the source count.
    if (native != nullptr && SUCCEEDED(native->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) &&
        channels > 2) {
        set.number(MF_MT_AUDIO_NUM_CHANNELS, 2);
    }
    UINT32 rate = 0;
    // Rates other than 44.1 kHz and 48 kHz are asked at 48 kHz; e.g. 96'000 becomes 48'000, 44'100
    // stays.
    if (native != nullptr && SUCCEEDED(native->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) &&
        rate != 44'100 && rate != 48'000) {
        set.number(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48'000);
    }
    return finished(std::move(*type), set);
}

DecodedVideo decoded_video(IMFMediaType& type, std::uint32_t requested_width,
                           std::uint32_t requested_height) {
    // Defaults: the requested size, stride 0 until set below, and 60 frames per second.
    DecodedVideo video{requested_width, requested_height, 0, 60.0};
    UINT64 size = 0;
    if (SUCCEEDED(type.GetUINT64(MF_MT_FRAME_SIZE, &size))) {
        video.width = static_cast<std::uint32_t>(size >> 32);
        video.height = static_cast<std::uint32_t>(size);
    }
    UINT32 stride = 0;
    // e.g. a stored 0xFFFFF880 is -1920 and yields stride 1920.
    if (SUCCEEDED(type.GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
        // A signed value stored in 32 bits: negative for bottom-up surfaces.
        video.stride = static_cast<std::uint32_t>(
            std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(stride))));
    } else {
        // Without a stride attribute rows are taken as unpadded at the even width.
        video.stride = even(video.width);
    }
    UINT64 rate = 0;
    if (SUCCEEDED(type.GetUINT64(MF_MT_FRAME_RATE, &rate))) {
        const auto numerator = static_cast<std::uint32_t>(rate >> 32);
        const auto denominator = static_cast<std::uint32_t>(rate);
        // 30000/1001 gives about 29.97; a zero denominator keeps 60.
        if (denominator != 0) {
            video.frame_rate = static_cast<double>(numerator) / static_cast<double>(denominator);
        }
    }
    return video;
}

PcmFormat decoded_pcm(IMFMediaType& type) {
    UINT32 rate = 48'000;
    UINT32 channels = 2;
    if (FAILED(type.GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate))) {
        rate = 48'000;
    }
    if (FAILED(type.GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels))) {
        channels = 2;
    }
    // Channel counts past 0xFFFF are clamped to fit the 16-bit field.
    return PcmFormat{rate, static_cast<std::uint16_t>(std::min<UINT32>(channels, 0xFFFF))};
}

Result<ComPtr<IMFMediaType>> h264_output_type(const SinkFormat& format) {
    Result<ComPtr<IMFMediaType>> type = new_type();
    if (!type) {
        return type;
    }
    Setter set(*type->Get(), "h264 type");
    // Square pixels, progressive, and the rate as a whole number over 1, e.g. 30 fps as 30/1.
    set.guid(MF_MT_MAJOR_TYPE, MFMediaType_Video)
        .guid(MF_MT_SUBTYPE, MFVideoFormat_H264)
        .number(MF_MT_AVG_BITRATE, format.video_bitrate)
        .number(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)
        .number(MF_MT_MPEG2_PROFILE, h264_main_profile)
        .pair(MF_MT_FRAME_SIZE, format.width, format.height)
        .pair(MF_MT_FRAME_RATE, format.frame_rate, 1)
        .pair(MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    return finished(std::move(*type), set);
}

Result<ComPtr<IMFMediaType>> nv12_input_type(const SinkFormat& format) {
    Result<ComPtr<IMFMediaType>> type = new_type();
    if (!type) {
        return type;
    }
    Setter set(*type->Get(), "video input type");
    set.guid(MF_MT_MAJOR_TYPE, MFMediaType_Video)
        .guid(MF_MT_SUBTYPE, MFVideoFormat_NV12)
        .pair(MF_MT_FRAME_SIZE, format.width, format.height)
        .pair(MF_MT_FRAME_RATE, format.frame_rate, 1)
        .pair(MF_MT_PIXEL_ASPECT_RATIO, 1, 1)
        .number(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)
        .number(MF_MT_DEFAULT_STRIDE, even(format.width))
        .number(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    return finished(std::move(*type), set);
}

// Returns null instead of an error when anything fails; the writer then gets no encoding
// parameters.
ComPtr<IMFAttributes> cbr_encoding_parameters(std::uint32_t bitrate) {
    ComPtr<IMFAttributes> store;
    if (FAILED(::MFCreateAttributes(store.GetAddressOf(), 2)) || !store) {
        return {};
    }
    if (FAILED(store->SetUINT32(CODECAPI_AVEncCommonRateControlMode, cbr_mode)) ||
        FAILED(store->SetUINT32(CODECAPI_AVEncCommonMeanBitRate, bitrate))) {
        return {};
    }
    return store;
}

Result<ComPtr<IMFMediaType>> aac_output_type(const PcmFormat& pcm, std::uint32_t audio_bitrate) {
    Result<ComPtr<IMFMediaType>> type = new_type();
    if (!type) {
        return type;
    }
    // 0 channels becomes 1 and more than 2 becomes 2, so the AAC stream is mono or stereo.
    const UINT32 channels = pcm.channels == 0 ? 1 : std::min<UINT32>(pcm.channels, 2);
    // Below 128 kbps the average is 12'000 B/s (96 kbps), from there on 16'000 B/s (128 kbps);
    // e.g. 192'000 gives 16'000.
    const UINT32 bytes_per_second = audio_bitrate < 128'000 ? 12'000 : 16'000;
    Setter set(*type->Get(), "aac type");
    set.guid(MF_MT_MAJOR_TYPE, MFMediaType_Audio)
        .guid(MF_MT_SUBTYPE, MFAudioFormat_AAC)
        .number(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)
        .number(MF_MT_AUDIO_SAMPLES_PER_SECOND, pcm.sample_rate)
        .number(MF_MT_AUDIO_NUM_CHANNELS, channels)
        .number(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytes_per_second);
    return finished(std::move(*type), set);
}

Result<ComPtr<IMFMediaType>> pcm_input_type(const PcmFormat& pcm) {
    Result<ComPtr<IMFMediaType>> type = new_type();
    if (!type) {
        return type;
    }
    // 16-bit samples take 2 bytes per channel; stereo at 48'000 Hz gives block 4 and 192'000 bytes
    // per second.
    const UINT32 block = 2U * pcm.channels;
    Setter set(*type->Get(), "audio type");
    set.guid(MF_MT_MAJOR_TYPE, MFMediaType_Audio)
        .guid(MF_MT_SUBTYPE, MFAudioFormat_PCM)
        .number(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)
        .number(MF_MT_AUDIO_SAMPLES_PER_SECOND, pcm.sample_rate)
        .number(MF_MT_AUDIO_NUM_CHANNELS, pcm.channels)
        .number(MF_MT_AUDIO_BLOCK_ALIGNMENT, block)
        .number(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, block * pcm.sample_rate)
        .number(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    return finished(std::move(*type), set);
}

}  // namespace nurvo::exporter
