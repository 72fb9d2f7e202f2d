/*
 * Builds an AAC encoder from a Media Foundation transform and drives it one PCM block at a time.
 * make_mf_aac_encoder gets the transform from the factory, sets the AAC output type and then the
 * PCM input type, sends begin-streaming and start-of-stream, and sizes the output buffer. Each
 * failing step returns an error worded with that step's context. encode feeds the block as one
 * timed sample, then calls ProcessOutput until the transform asks for more input, keeping every
 * non-empty output as a frame. TypeBuilder, BufferLock and OutputBuffer keep attribute errors,
 * buffer locks and returned events in order on every early return.
 */
#include "media/win/audio/mf_aac_encoder.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <wmcodecdsp.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "media/audio/aac_format.h"
#include "media/win/hresult_text.h"

namespace nurvo::media {

namespace {

using Microsoft::WRL::ComPtr;

// This is the floor for the output buffer. It is also used on its own when the transform reports
// no stream info.
constexpr DWORD smallest_output_buffer = 8192;  // one AAC frame fits many times over
constexpr UINT32 aac_profile_level = 0x29;      // AAC profile, level 2
constexpr UINT32 raw_aac_payload = 0;           // frames without ADTS headers

// A failed step's error, worded with its context.
tl::unexpected<Error> step_failed(std::string_view context, HRESULT hresult) {
    return fail(win::hresult_text(context, hresult));
}

// Runs the set-up's attribute steps in order; the first failure names its context.
class TypeBuilder {
  public:
    explicit TypeBuilder(IMFMediaType& type) : type_(type) {}

    // Once one step has failed, every later step is skipped and context_ keeps the failed step's
    // name, so done() reports the first failure only.
    TypeBuilder& guid(REFGUID key, REFGUID value, std::string_view context) {
        if (SUCCEEDED(result_)) {
            result_ = type_.SetGUID(key, value);
            context_ = context;
        }
        return *this;
    }
    TypeBuilder& number(REFGUID key, UINT32 value, std::string_view context) {
        if (SUCCEEDED(result_)) {
            result_ = type_.SetUINT32(key, value);
            context_ = context;
        }
        return *this;
    }
    // When no step fails, context_ is never read.
    Result<void> done() const {
        if (FAILED(result_)) {
            return step_failed(context_, result_);
        }
        return {};
    }

  private:
    IMFMediaType& type_;
    // Starting at S_OK lets the first step run.
    HRESULT result_ = S_OK;
    std::string_view context_;
};

Result<ComPtr<IMFMediaType>> new_media_type() {
    ComPtr<IMFMediaType> type;
    const HRESULT created = ::MFCreateMediaType(&type);
    if (FAILED(created)) {
        return step_failed("MFCreateMediaType", created);
    }
    return type;
}

// Describes the encoded stream: AAC, 16 bits, the AAC sample rate, 2 channels, raw payload and
// profile level 0x29. The bitrate setting goes in as an average byte rate through
// aac_bytes_per_second. The caller sets this before the input type.
Result<void> set_output_type(IMFTransform& transform, std::uint32_t bitrate_kbps) {
    auto type = new_media_type();
    if (!type) {
        return fail(std::move(type.error()));
    }
    auto built =
        TypeBuilder(*type->Get())
            .guid(MF_MT_MAJOR_TYPE, MFMediaType_Audio, "aac major")
            .guid(MF_MT_SUBTYPE, MFAudioFormat_AAC, "aac subtype")
            .number(MF_MT_AUDIO_BITS_PER_SAMPLE, 16, "aac bits")
            .number(MF_MT_AUDIO_SAMPLES_PER_SECOND, audio::aac_sample_rate, "aac rate")
            .number(MF_MT_AUDIO_NUM_CHANNELS, 2, "aac channels")
            .number(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, audio::aac_bytes_per_second(bitrate_kbps),
                    "aac bitrate")
            .number(MF_MT_AAC_PAYLOAD_TYPE, raw_aac_payload, "aac payload (raw)")
            .number(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, aac_profile_level, "aac profile")
            .done();
    if (!built) {
        return built;
    }
    // With flags 0 the type is applied, not only tested.
    if (const HRESULT set = transform.SetOutputType(0, type->Get(), 0); FAILED(set)) {
        return step_failed("AAC SetOutputType", set);
    }
    return {};
}

// Describes the PCM the encoder is fed: 16-bit stereo at the same sample rate as the output. One
// frame is 2 channels × 2 bytes = 4 bytes, so the block alignment is 4 and the byte rate is four
// times the sample rate.
Result<void> set_input_type(IMFTransform& transform) {
    auto type = new_media_type();
    if (!type) {
        return fail(std::move(type.error()));
    }
    auto built =
        TypeBuilder(*type->Get())
            .guid(MF_MT_MAJOR_TYPE, MFMediaType_Audio, "pcm major")
            .guid(MF_MT_SUBTYPE, MFAudioFormat_PCM, "pcm subtype")
            .number(MF_MT_AUDIO_BITS_PER_SAMPLE, 16, "pcm bits")
            .number(MF_MT_AUDIO_SAMPLES_PER_SECOND, audio::aac_sample_rate, "pcm rate")
            .number(MF_MT_AUDIO_NUM_CHANNELS, 2, "pcm channels")
            .number(MF_MT_AUDIO_BLOCK_ALIGNMENT, 4, "pcm align")
            .number(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, audio::aac_sample_rate * 4, "pcm bps")
            .done();
    if (!built) {
        return built;
    }
    if (const HRESULT set = transform.SetInputType(0, type->Get(), 0); FAILED(set)) {
        return step_failed("AAC SetInputType", set);
    }
    return {};
}

// A locked media buffer, unlocked when it goes (the unlock's result is of no use).
class BufferLock {
  public:
    // Unlock runs only when lock() has filled bytes_. A lock that fails leaves nothing to undo.
    explicit BufferLock(IMFMediaBuffer& buffer) : buffer_(buffer) {}
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    ~BufferLock() {
        if (bytes_ != nullptr) {
            (void)buffer_.Unlock();
        }
    }

    HRESULT lock() { return buffer_.Lock(&bytes_, &max_length_, &current_length_); }
    BYTE* bytes() const { return bytes_; }
    DWORD current_length() const { return current_length_; }

  private:
    IMFMediaBuffer& buffer_;
    BYTE* bytes_ = nullptr;
    DWORD max_length_ = 0;
    DWORD current_length_ = 0;
};

// Releases what ProcessOutput handed back with the buffer.
struct OutputBuffer {
    // Value-initialised, so pEvents starts null. ProcessOutput may hand back an event collection,
    // which the destructor releases. pSample belongs to the caller's ComPtr and is not released
    // here.
    MFT_OUTPUT_DATA_BUFFER data{};
    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() {
        if (data.pEvents != nullptr) {
            data.pEvents->Release();
        }
    }
};

class MfAacEncoder final : public audio::AacEncoder {
  public:
    // output_buffer_size_ is the size make_mf_aac_encoder settled on, at least 8192 bytes.
    MfAacEncoder(ComPtr<IMFTransform> transform, DWORD output_buffer_size)
        : transform_(std::move(transform)), output_buffer_size_(output_buffer_size) {}

    Result<std::vector<SharedBytes>> encode(std::span<const std::uint8_t> block,
                                            std::int64_t sample_time_us,
                                            std::uint32_t frame_count) override;

  private:
    Result<void> feed(std::span<const std::uint8_t> block, std::int64_t sample_time_us,
                      std::uint32_t frame_count);
    // One ProcessOutput; true when it gave output (appended when not empty), false when the
    // transform needs more input.
    Result<bool> take_output(std::vector<SharedBytes>& frames);

    ComPtr<IMFTransform> transform_;
    DWORD output_buffer_size_;
};

// Copies the block into a new memory buffer of exactly its size, wraps that buffer in a sample
// stamped with time and duration, and hands it to the transform.
Result<void> MfAacEncoder::feed(std::span<const std::uint8_t> block, std::int64_t sample_time_us,
                                std::uint32_t frame_count) {
    const auto size = static_cast<DWORD>(block.size());
    ComPtr<IMFMediaBuffer> buffer;
    if (const HRESULT made = ::MFCreateMemoryBuffer(size, &buffer); FAILED(made)) {
        return step_failed("pcm buffer", made);
    }
    {
        BufferLock lock(*buffer.Get());
        if (const HRESULT locked = lock.lock(); FAILED(locked)) {
            return step_failed("pcm lock", locked);
        }
        std::memcpy(lock.bytes(), block.data(), block.size());
    }
    if (const HRESULT set = buffer->SetCurrentLength(size); FAILED(set)) {
        return step_failed("pcm length", set);
    }
    ComPtr<IMFSample> sample;
    if (const HRESULT made = ::MFCreateSample(&sample); FAILED(made)) {
        return step_failed("pcm sample", made);
    }
    if (const HRESULT added = sample->AddBuffer(buffer.Get()); FAILED(added)) {
        return step_failed("pcm add", added);
    }
    // Microseconds × 10 gives 100-ns units. For example, 20'000 µs becomes 200'000.
    if (const HRESULT set = sample->SetSampleTime(sample_time_us * 10); FAILED(set)) {
        return step_failed("pcm time", set);
    }
    // The duration comes from the frame count, not from the byte size.
    const LONGLONG duration = audio::pcm_duration_100ns(frame_count);
    if (const HRESULT set = sample->SetSampleDuration(duration); FAILED(set)) {
        return step_failed("pcm duration", set);
    }
    if (const HRESULT fed = transform_->ProcessInput(0, sample.Get(), 0); FAILED(fed)) {
        return step_failed("AAC ProcessInput", fed);
    }
    return {};
}

// Supplies its own output sample, one memory buffer of output_buffer_size_ bytes, for the
// transform to write into.
Result<bool> MfAacEncoder::take_output(std::vector<SharedBytes>& frames) {
    ComPtr<IMFSample> sample;
    if (const HRESULT made = ::MFCreateSample(&sample); FAILED(made)) {
        return step_failed("aac sample", made);
    }
    ComPtr<IMFMediaBuffer> buffer;
    if (const HRESULT made = ::MFCreateMemoryBuffer(output_buffer_size_, &buffer); FAILED(made)) {
        return step_failed("aac buffer", made);
    }
    if (const HRESULT added = sample->AddBuffer(buffer.Get()); FAILED(added)) {
        return step_failed("aac add", added);
    }
    OutputBuffer output;
    output.data.dwStreamID = 0;
    output.data.pSample = sample.Get();
    DWORD status = 0;
    const HRESULT processed = transform_->ProcessOutput(0, 1, &output.data, &status);
    // This code counts as a failure, so it is checked before FAILED. It marks the normal end of
    // draining.
    if (processed == MF_E_TRANSFORM_NEED_MORE_INPUT) {
        return false;
    }
    if (FAILED(processed)) {
        return step_failed("AAC ProcessOutput", processed);
    }
    ComPtr<IMFMediaBuffer> contiguous;
    // Gives one buffer to copy from, whatever number of buffers the sample holds.
    if (const HRESULT joined = sample->ConvertToContiguousBuffer(&contiguous); FAILED(joined)) {
        return step_failed("aac contiguous", joined);
    }
    BufferLock lock(*contiguous.Get());
    if (const HRESULT locked = lock.lock(); FAILED(locked)) {
        return step_failed("aac lock", locked);
    }
    // A successful call with no bytes still returns true, so encode keeps draining.
    if (lock.current_length() > 0) {
        // The bytes are copied out, so the locked buffer can be unlocked and freed when this
        // returns.
        frames.push_back(SharedBytes::copy_of({lock.bytes(), lock.current_length()}));
    }
    return true;
}

// One block in, zero or more frames out, in the order the transform produced them. If a later
// ProcessOutput fails, the frames already taken are dropped with the error.
Result<std::vector<SharedBytes>> MfAacEncoder::encode(std::span<const std::uint8_t> block,
                                                      std::int64_t sample_time_us,
                                                      std::uint32_t frame_count) {
    if (auto fed = feed(block, sample_time_us, frame_count); !fed) {
        return fail(std::move(fed.error()));
    }
    std::vector<SharedBytes> frames;
    for (;;) {
        auto taken = take_output(frames);
        if (!taken) {
            return fail(std::move(taken.error()));
        }
        if (!*taken) {
            return frames;
        }
    }
}

}  // namespace

// A success that leaves the pointer null is still an error, worded with S_OK's text under "AAC
// encoder".
Result<ComPtr<IMFTransform>> create_system_aac_transform() {
    ComPtr<IMFTransform> transform;
    const HRESULT created = ::CoCreateInstance(CLSID_AACMFTEncoder, nullptr, CLSCTX_INPROC_SERVER,
                                               __uuidof(IMFTransform),
                                               reinterpret_cast<void**>(transform.GetAddressOf()));
    if (FAILED(created)) {
        return step_failed("AAC encoder", created);
    }
    if (!transform) {
        return step_failed("AAC encoder", S_OK);
    }
    return transform;
}

Result<std::unique_ptr<audio::AacEncoder>> make_mf_aac_encoder(
    std::uint32_t bitrate_kbps, const AacTransformFactory& make_transform) {
    // The factory lets a caller supply its own transform. Any error it returns is passed on
    // unchanged.
    auto transform = make_transform();
    if (!transform) {
        return fail(std::move(transform.error()));
    }
    IMFTransform& encoder = *transform->Get();
    if (auto set = set_output_type(encoder, bitrate_kbps); !set) {
        return fail(std::move(set.error()));
    }
    if (auto set = set_input_type(encoder); !set) {
        return fail(std::move(set.error()));
    }
    // Begin-streaming is sent before start-of-stream, and both come after the types are set.
    if (const HRESULT begun = encoder.ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
        FAILED(begun)) {
        return step_failed("aac begin", begun);
    }
    if (const HRESULT started = encoder.ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
        FAILED(started)) {
        return step_failed("aac start", started);
    }
    // info is zeroed. If GetOutputStreamInfo fails, 8192 is kept. Otherwise the larger of cbSize
    // and 8192 is used: cbSize 0 gives 8192, and 16384 gives 16384.
    MFT_OUTPUT_STREAM_INFO info{};
    DWORD buffer_size = smallest_output_buffer;
    if (SUCCEEDED(encoder.GetOutputStreamInfo(0, &info))) {
        buffer_size = std::max(info.cbSize, smallest_output_buffer);
    }
    // The transform moves into the encoder. On any earlier return it is released when `transform`
    // goes out of scope.
    return std::unique_ptr<audio::AacEncoder>(
        std::make_unique<MfAacEncoder>(std::move(*transform), buffer_size));
}

}  // namespace nurvo::media
