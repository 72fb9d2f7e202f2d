/*
 * Decodes a clip through a Media Foundation source reader and hands out one item per read: a video
 * frame, a PCM block, a stream tick or a stream end. open() must come first. It creates the reader
 * over the clip's byte stream and keeps only the first video and first audio streams. It then asks
 * for NV12 at the planned size and 16-bit PCM, and reads back what the reader delivers. Each
 * decoded item's bytes stay locked in lock_ until the next read() or destruction, so a span handed
 * out is valid only that long. The size and stride captured in open() feed BufferLock::frame for
 * every video sample.
 */
#include "export/win/mf_source.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propidl.h>

#include <utility>

#include "export/plan.h"
#include "export/win/mf_file_stream.h"
#include "export/win/mf_frame.h"
#include "export/win/mf_step.h"
#include "export/win/mf_types.h"

namespace nurvo::exporter {

namespace {

// The reader's sentinel stream indices, cast once to the DWORD its methods take.
constexpr DWORD first_video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr DWORD first_audio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
constexpr DWORD all_streams = static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS);
constexpr DWORD any_stream = static_cast<DWORD>(MF_SOURCE_READER_ANY_STREAM);

class MfSource final : public DecodedSource {
  public:
    explicit MfSource(std::shared_ptr<MediaFoundationSession> session)
        : session_(std::move(session)) {}

    Result<DecodedFormat> open(const SourceClip& clip, std::uint32_t width,
                               std::uint32_t height) override {
        Result<ComPtr<IMFAttributes>> attributes = reader_attributes();
        if (!attributes) {
            return fail(std::move(attributes.error()));
        }
        Result<ComPtr<IMFByteStream>> bytes = mf_clip_stream(clip);
        if (!bytes) {
            return fail(std::move(bytes.error()));
        }
        const HRESULT opened = ::MFCreateSourceReaderFromByteStream(
            bytes->Get(), attributes->Get(), reader_.ReleaseAndGetAddressOf());
        if (auto created = mf_created(opened, reader_.Get(), "open the clip"); !created) {
            return fail(std::move(created.error()));
        }
        (void)reader_->SetStreamSelection(all_streams, FALSE);  // the two wanted come next
        // Video is required: a clip whose first video stream cannot be selected fails here.
        if (auto selected =
                mf_check(reader_->SetStreamSelection(first_video, TRUE), "select video");
            !selected) {
            return fail(std::move(selected.error()));
        }
        // Audio is optional; a failed selection just means the format carries no audio.
        const bool audio_selected = SUCCEEDED(reader_->SetStreamSelection(first_audio, TRUE));

        if (auto video = decode_video_to_nv12(width, height); !video) {
            return fail(std::move(video.error()));
        }
        ComPtr<IMFMediaType> current;
        // Read back because the reader may have fallen back to the source's size.
        const HRESULT read_back = reader_->GetCurrentMediaType(first_video, current.GetAddressOf());
        if (auto got = mf_created(read_back, current.Get(), "video type"); !got) {
            return fail(std::move(got.error()));
        }
        const DecodedVideo video = decoded_video(*current.Get(), width, height);
        // The lock geometry comes from decoded_extent of the requested and decoded sizes, while
        // the returned format reports the decoded size itself.
        width_ = decoded_extent(width, video.width);
        height_ = decoded_extent(height, video.height);
        stride_ = video.stride;

        DecodedFormat format{video.width, video.height, video.frame_rate, std::nullopt};
        // Audio can still drop out when no PCM type is accepted; format.audio then stays empty.
        if (audio_selected) {
            Result<std::optional<PcmFormat>> pcm = decode_audio_to_pcm();
            if (!pcm) {
                return fail(std::move(pcm.error()));
            }
            format.audio = *pcm;
        }
        return format;
    }

    Result<void> seek(std::int64_t time) override {
        PROPVARIANT position;
        ::PropVariantInit(&position);
        position.vt = VT_I8;
        // With GUID_NULL the position is in 100-nanosecond units.
        position.hVal.QuadPart = time;
        const HRESULT hr = reader_->SetCurrentPosition(GUID_NULL, position);
        (void)::PropVariantClear(&position);
        return mf_check(hr, "seek");
    }

    Result<SourceRead> read() override {
        lock_ = BufferLock();  // the previous item's bytes are no longer lent
        for (;;) {
            DWORD index = 0;
            DWORD flags = 0;
            LONGLONG time = 0;
            ComPtr<IMFSample> sample;
            // Synchronous read from whichever selected stream has data next; `index` tells which.
            const HRESULT hr =
                reader_->ReadSample(any_stream, 0, &index, &flags, &time, sample.GetAddressOf());
            if (FAILED(hr)) {
                return fail(mf_step_error("decode", hr));
            }
            if ((flags & MF_SOURCE_READERF_ERROR) != 0) {
                return fail(mf_step_error("decode", E_FAIL));  // the reader takes no more calls
            }
            // Classified before the flags below, because end and tick results carry the stream
            // too.
            const StreamKind stream = stream_kind(index);
            if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
                return SourceRead{StreamEnded{stream}};
            }
            // A gap in that stream, reported with its time and no sample.
            if ((flags & MF_SOURCE_READERF_STREAMTICK) != 0) {
                return SourceRead{StreamTick{stream, time}};
            }
            // A new video type may pad rows differently, so the stride is read again before this
            // sample is locked.
            if (stream == StreamKind::video &&
                (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
                refresh_stride();
            }
            // A flag such as a type change can come without a sample; the loop then reads again.
            if (!sample) {
                continue;
            }
            LONGLONG duration = 0;
            // An unknown duration is passed on as 0.
            if (FAILED(sample->GetSampleDuration(&duration))) {
                duration = 0;
            }
            if (stream == StreamKind::audio) {
                // Audio bytes are taken as one contiguous buffer with no row layout.
                Result<BufferLock> pcm = BufferLock::plain(*sample.Get(), "decode");
                if (!pcm) {
                    return fail(std::move(pcm.error()));
                }
                lock_ = std::move(*pcm);
                return SourceRead{DecodedPcm{time, duration, lock_.bytes()}};
            }
            Result<BufferLock::Frame> frame =
                BufferLock::frame(*sample.Get(), width_, height_, stride_);
            if (!frame) {
                return fail(std::move(frame.error()));
            }
            // Moved into the member so the returned span stays locked after `frame` goes out of
            // scope.
            lock_ = std::move(frame->lock);
            return SourceRead{
                DecodedFrame{time, duration, lock_.bytes(), frame->stride, frame->plane_rows}};
        }
    }

    void deselect(StreamKind stream) override {
        // Tolerates a call before open(), when there is no reader.
        if (reader_) {
            (void)reader_->SetStreamSelection(
                stream == StreamKind::video ? first_video : first_audio,
                FALSE);  // a stream that stays on is dropped anyway
        }
    }

  private:
    // NV12 at the planned size; at the source's size when the reader does not scale.
    Result<void> decode_video_to_nv12(std::uint32_t width, std::uint32_t height) {
        Result<ComPtr<IMFMediaType>> sized = nv12_request(width, height);
        if (!sized) {
            return fail(std::move(sized.error()));
        }
        // The size is only a request; if the reader cannot deliver it, the unsized request
        // follows.
        if (SUCCEEDED(reader_->SetCurrentMediaType(first_video, nullptr, sized->Get()))) {
            return {};
        }
        // 0 x 0 leaves the frame size out, so only the NV12 conversion is asked for.
        Result<ComPtr<IMFMediaType>> unsized = nv12_request(0, 0);
        if (!unsized) {
            return fail(std::move(unsized.error()));
        }
        return mf_check(reader_->SetCurrentMediaType(first_video, nullptr, unsized->Get()),
                        "decode video to NV12");
    }

    // 16-bit PCM as the AAC encoder takes it, else as the source has it; none (the audio stream
    // deselected) when the reader cannot deliver PCM.
    Result<std::optional<PcmFormat>> decode_audio_to_pcm() {
        ComPtr<IMFMediaType> native;
        // Without a native type the request gets no channel or rate adjustment.
        if (FAILED(reader_->GetNativeMediaType(first_audio, 0, native.GetAddressOf()))) {
            native.Reset();
        }
        Result<ComPtr<IMFMediaType>> converted = pcm_request(native.Get());
        if (!converted) {
            return fail(std::move(converted.error()));
        }
        bool accepted =
            SUCCEEDED(reader_->SetCurrentMediaType(first_audio, nullptr, converted->Get()));
        // Retried with the bare request only when the first one was built from a native type.
        if (!accepted && native) {
            Result<ComPtr<IMFMediaType>> plain = pcm_request();
            if (!plain) {
                return fail(std::move(plain.error()));
            }
            accepted = SUCCEEDED(reader_->SetCurrentMediaType(first_audio, nullptr, plain->Get()));
        }
        ComPtr<IMFMediaType> current;
        // Any refusal or unreadable type drops audio from the reader, so read() never returns PCM
        // of an unknown layout.
        if (!accepted ||
            FAILED(reader_->GetCurrentMediaType(first_audio, current.GetAddressOf())) || !current) {
            deselect(StreamKind::audio);
            return std::optional<PcmFormat>();
        }
        return std::optional<PcmFormat>(decoded_pcm(*current.Get()));
    }

    // A decoder that changes its output mid-stream may pad rows differently; the picture size
    // the sink was opened with stays.
    void refresh_stride() {
        ComPtr<IMFMediaType> current;
        if (SUCCEEDED(reader_->GetCurrentMediaType(first_video, current.GetAddressOf())) &&
            current) {
            // Width and height serve only as fallbacks for the stride; the stored size stays.
            stride_ = decoded_video(*current.Get(), width_, height_).stride;
        }
    }

    // A stream whose type cannot be read counts as audio.
    StreamKind stream_kind(DWORD index) const {
        ComPtr<IMFMediaType> type;
        GUID major{};
        if (SUCCEEDED(reader_->GetCurrentMediaType(index, type.GetAddressOf())) && type &&
            SUCCEEDED(type->GetMajorType(&major)) && ::IsEqualGUID(major, MFMediaType_Video)) {
            return StreamKind::video;
        }
        return StreamKind::audio;
    }

    // Released in reverse order: the lent bytes, the reader, then Media Foundation.
    std::shared_ptr<MediaFoundationSession> session_;
    ComPtr<IMFSourceReader> reader_;
    BufferLock lock_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t stride_ = 0;
};

}  // namespace

std::unique_ptr<DecodedSource> make_mf_source(std::shared_ptr<MediaFoundationSession> session) {
    return std::make_unique<MfSource>(std::move(session));
}

}  // namespace nurvo::exporter
