/*
 * Feeds NV12 frames and PCM blocks to a Media Foundation sink writer that encodes them into one
 * file. open() builds the writer through the factory and adds an H.264 stream fed NV12 with
 * constant-bitrate settings. When the format has audio and the writer accepts it, open() also adds
 * an AAC stream fed PCM, then starts writing. Each write copies the caller's bytes into a new
 * memory buffer and sample, so the span is not kept. write_video, write_audio, stream_tick and
 * finish use writer_ directly, so open() must have succeeded before them.
 */
#include "export/win/mf_sink.h"

#include <codecapi.h>
#include <mfapi.h>
#include <strmif.h>

#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/os/std_error.h"
#include "export/win/mf_step.h"
#include "export/win/mf_types.h"
#include "media/win/hresult_text.h"

namespace nurvo::exporter {

namespace {

// Wraps the number in a VT_UI4 variant as ICodecAPI takes it; a refused value only warns, naming
// property and value, e.g. "encoder ignores mean bitrate=8000000: …".
void set_codec_value(ICodecAPI& codec, const GUID& property, std::uint32_t value,
                     std::string_view name, const WarningLine& warn) {
    VARIANT variant;
    ::VariantInit(&variant);
    variant.vt = VT_UI4;
    variant.ulVal = value;
    if (const HRESULT hr = codec.SetValue(&property, &variant); FAILED(hr)) {
        warn(fmt::format("encoder ignores {}={}: {}", name, value, win::hresult_description(hr)));
    }
    (void)::VariantClear(&variant);  // a plain number holds nothing to free
}

// Which of the writer's streams receive what; audio is absent when it could not be set up.
struct Streams {
    // Index the writer returned for the H.264 stream.
    DWORD video = 0;
    // Set only when both AddStream and SetInputMediaType succeeded for AAC.
    std::optional<DWORD> audio;
};

class MfSink final : public EncodingSink {
  public:
    MfSink(std::shared_ptr<MediaFoundationSession> session, SinkWriterFactory create_writer)
        : session_(std::move(session)), create_writer_(std::move(create_writer)) {}

    Result<bool> open(const std::filesystem::path& output, const SinkFormat& format) override {
        if (auto created = create(output, format); !created) {
            return fail(std::move(created.error()));
        }
        if (auto begun = mf_check(writer_->BeginWriting(), "start writing"); !begun) {
            return fail(std::move(begun.error()));
        }
        // True tells the caller audio will be written; false means write_audio drops every block.
        return streams_.audio.has_value();
    }

    Result<void> write_video(std::span<const std::uint8_t> nv12, std::int64_t time,
                             std::int64_t duration) override {
        return write(streams_.video, nv12, time, duration, "frame copy");
    }

    Result<void> write_audio(std::span<const std::uint8_t> pcm, std::int64_t time,
                             std::int64_t duration) override {
        if (!streams_.audio) {
            // No audio stream: the block is dropped without error.
            return {};
        }
        return write(*streams_.audio, pcm, time, duration, "encode");
    }

    Result<void> stream_tick(StreamKind stream, std::int64_t time) override {
        // An audio tick without an audio stream is skipped as well.
        const std::optional<DWORD> index =
            stream == StreamKind::video ? std::optional<DWORD>(streams_.video) : streams_.audio;
        if (index) {
            // A gap the writer is not told about only lengthens a sample; not worth failing for.
            (void)writer_->SendStreamTick(*index, time);
        }
        return {};
    }

    Result<void> finish() override { return mf_check(writer_->Finalize(), "finish the file"); }

  private:
    // The writer with its video stream, and its audio stream when the encoder takes the PCM.
    Result<void> create(const std::filesystem::path& output, const SinkFormat& format) {
        // Cleared first so a failure below leaves no audio index from an earlier open.
        streams_ = Streams{};
        Result<ComPtr<IMFAttributes>> attributes = writer_attributes();
        if (!attributes) {
            return fail(std::move(attributes.error()));
        }
        // ReleaseAndGetAddressOf drops any earlier writer before the factory fills the pointer.
        const HRESULT created =
            create_writer_(output, attributes->Get(), writer_.ReleaseAndGetAddressOf());
        if (auto made = mf_created(created, writer_.Get(), "create the output file"); !made) {
            return fail(std::move(made.error()));
        }
        Result<ComPtr<IMFMediaType>> h264 = h264_output_type(format);
        if (!h264) {
            return fail(std::move(h264.error()));
        }
        if (auto added =
                mf_check(writer_->AddStream(h264->Get(), &streams_.video), "add the video stream");
            !added) {
            return fail(std::move(added.error()));
        }
        Result<ComPtr<IMFMediaType>> nv12 = nv12_input_type(format);
        if (!nv12) {
            return fail(std::move(nv12.error()));
        }
        // May be null when the attributes cannot be built; the input type is then set with no
        // encoding parameters, and the rate control below is still tried.
        const ComPtr<IMFAttributes> parameters = cbr_encoding_parameters(format.video_bitrate);
        if (auto fed =
                mf_check(writer_->SetInputMediaType(streams_.video, nv12->Get(), parameters.Get()),
                         "feed NV12 to the H.264 encoder");
            !fed) {
            return fail(std::move(fed.error()));
        }
        // A second route to the same constant-bitrate settings, through the encoder's ICodecAPI;
        // failures only warn on standard error.
        set_cbr_rate_control(*writer_.Get(), streams_.video, format.video_bitrate);
        if (!format.audio) {
            return {};
        }
        // Building the audio types can still fail the open; only the writer's refusal is
        // tolerated.
        Result<ComPtr<IMFMediaType>> aac = aac_output_type(*format.audio, format.audio_bitrate);
        if (!aac) {
            return fail(std::move(aac.error()));
        }
        Result<ComPtr<IMFMediaType>> pcm = pcm_input_type(*format.audio);
        if (!pcm) {
            return fail(std::move(pcm.error()));
        }
        // Refused audio leaves the file without it (a stream added but refused its input is
        // never fed and so holds no samples).
        DWORD audio = 0;
        if (SUCCEEDED(writer_->AddStream(aac->Get(), &audio)) &&
            SUCCEEDED(writer_->SetInputMediaType(audio, pcm->Get(), nullptr))) {
            streams_.audio = audio;
        }
        return {};
    }

    Result<void> write(DWORD stream, std::span<const std::uint8_t> bytes, std::int64_t time,
                       std::int64_t duration, std::string_view copy_step) {
        // A memory buffer's size is a DWORD; a span past 4 GiB would be truncated, so it is
        // refused with E_INVALIDARG.
        const auto length = static_cast<DWORD>(bytes.size());
        if (bytes.size() != length) {
            return fail(mf_step_error(copy_step, E_INVALIDARG));
        }
        ComPtr<IMFMediaBuffer> buffer;
        HRESULT hr = ::MFCreateMemoryBuffer(length, buffer.GetAddressOf());
        if (auto made = mf_created(hr, buffer.Get(), copy_step); !made) {
            return made;
        }
        BYTE* data = nullptr;
        if (hr = buffer->Lock(&data, nullptr, nullptr); FAILED(hr)) {
            return fail(mf_step_error(copy_step, hr));
        }
        // Nothing is copied for an empty span; a zero-length buffer is still sent.
        if (data != nullptr && length != 0) {
            std::memcpy(data, bytes.data(), length);
        }
        (void)buffer->Unlock();  // a memory buffer's unlock cannot fail once locked
        // Checked only after Unlock, so a null pointer never leaves the buffer locked.
        if (data == nullptr) {
            return fail(mf_step_error(copy_step, E_POINTER));
        }
        // A new memory buffer's current length is 0; without this the sample would carry no bytes.
        if (auto set = mf_check(buffer->SetCurrentLength(length), copy_step); !set) {
            return set;
        }
        ComPtr<IMFSample> sample;
        hr = ::MFCreateSample(sample.GetAddressOf());
        if (auto made = mf_created(hr, sample.Get(), copy_step); !made) {
            return made;
        }
        if (auto added = mf_check(sample->AddBuffer(buffer.Get()), copy_step); !added) {
            return added;
        }
        // Time and duration are in the writer's 100-nanosecond units.
        if (auto timed = mf_check(sample->SetSampleTime(time), "timestamp"); !timed) {
            return timed;
        }
        if (auto lasted = mf_check(sample->SetSampleDuration(duration), copy_step); !lasted) {
            return lasted;
        }
        // Reported as the encode step, after all copy steps passed.
        return mf_check(writer_->WriteSample(stream, sample.Get()), "encode");
    }

    // Released in reverse order: the writer, then Media Foundation.
    std::shared_ptr<MediaFoundationSession> session_;
    // Called once per open() to make the writer.
    SinkWriterFactory create_writer_;
    ComPtr<IMFSinkWriter> writer_;
    Streams streams_;
};

}  // namespace

void set_cbr_rate_control(IMFSinkWriter& writer, DWORD stream, std::uint32_t bitrate,
                          const WarningLine& warn) {
    ComPtr<ICodecAPI> codec;
    // GUID_NULL asks the stream's encoder itself for ICodecAPI.
    const HRESULT hr = writer.GetServiceForStream(stream, GUID_NULL, IID_ICodecAPI,
                                                  reinterpret_cast<void**>(codec.GetAddressOf()));
    if (FAILED(hr) || !codec) {
        warn(fmt::format("encoder rate control not reachable: {}",
                         win::hresult_description(FAILED(hr) ? hr : E_NOINTERFACE)));
        return;
    }
    // Mode 0 is the same value mf_types writes as its CBR mode; each refused setting warns on its
    // own, so at most two lines.
    set_codec_value(*codec.Get(), CODECAPI_AVEncCommonRateControlMode, 0, "rate control (CBR)",
                    warn);
    set_codec_value(*codec.Get(), CODECAPI_AVEncCommonMeanBitRate, bitrate, "mean bitrate", warn);
}

void set_cbr_rate_control(IMFSinkWriter& writer, DWORD stream, std::uint32_t bitrate) {
    // Each warning becomes one line on standard error.
    set_cbr_rate_control(writer, stream, bitrate, [](std::string_view line) {
        os::write_standard_error(std::string(line) + "\n");
    });
}

std::unique_ptr<EncodingSink> make_mf_sink(std::shared_ptr<MediaFoundationSession> session,
                                           SinkWriterFactory create_writer) {
    if (!create_writer) {
        // No factory given: the writer is created from the absolute file URL with no byte stream,
        // so Media Foundation opens the file itself.
        create_writer = [](const std::filesystem::path& output, IMFAttributes* attributes,
                           IMFSinkWriter** writer) {
            return ::MFCreateSinkWriterFromURL(mf_file_url(output).c_str(), nullptr, attributes,
                                               writer);
        };
    }
    return std::make_unique<MfSink>(std::move(session), std::move(create_writer));
}

}  // namespace nurvo::exporter
