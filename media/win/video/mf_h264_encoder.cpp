/*
 * Builds a Media Foundation hardware H.264 encoder and wraps it for the asynchronous encode loop.
 * The set-up lists the transforms through MfEncoderCalls, picks one by the adapter vendor's
 * hardware URL, unlocks it for asynchronous use and binds the capture device through a DXGI device
 * manager. It then sets codec values, the output type and the input type, and sends the streaming
 * messages. The returned binding is driven by events. next_event reports need_input or
 * have_output; feed wraps a frame texture in a tracked sample whose callback keeps the frame alive
 * until Media Foundation releases it; take_output pulls one encoded sample and lends its locked
 * bytes until the next feed, take_output, end_stream or destruction.
 */
#include "media/win/video/mf_h264_encoder.h"

#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/log/log.h"
#include "media/hresult_format.h"
#include "media/video/adapter_record.h"
#include "media/video/encoder_settings.h"
#include "media/win/hresult_text.h"
#include "media/win/video/com_adopt.h"
#include "media/win/video/com_object.h"
#include "media/win/video/d3d11_nv12.h"
#include "media/win/video/h264_transforms.h"
#include "media/win/video/system_calls.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;

// The name used when the transform has no friendly-name attribute.
constexpr std::string_view unnamed_transform = "hardware H.264 MFT";
// The smallest buffer supplied for output when the encoder does not bring its own samples; 1 MiB.
// With cbSize 0 it is 1,048,576 bytes, and with cbSize 2,000,000 it is 2,000,000.
constexpr DWORD min_output_buffer = 1'048'576;

// A string attribute of an activation object as UTF-8; none when it cannot be read. Invalid
// UTF-16 gives an empty text.
std::optional<std::string> string_attribute(IMFActivate* activate, const GUID& key) {
    LPWSTR value = nullptr;
    UINT32 length = 0;
    // The string is allocated by the call and freed below once it has been converted; `length`
    // counts characters without the terminator.
    if (FAILED(activate->GetAllocatedString(key, &value, &length)) || value == nullptr) {
        return std::nullopt;
    }
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(value), length);
    std::string text = utf16_to_utf8_lossy(std::span<const char16_t>(wide.data(), wide.size()));
    ::CoTaskMemFree(value);
    if (text.find("\xEF\xBF\xBD") != std::string::npos) {
        // A cleared text is still a value, so value_or in the set-up keeps the empty name rather
        // than falling back to unnamed_transform.
        text.clear();
    }
    return text;
}

// Turns an HRESULT into a Result whose error text carries the label; success codes such as S_FALSE
// pass.
Result<void> check(HRESULT hr, std::string_view label) {
    if (FAILED(hr)) {
        return fail(win::hresult_text(label, hr));
    }
    return {};
}

// COM objects are freed by their last Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Holds a fed frame until Media Foundation lets go of the sample that carries it, so the pool
// never writes a texture the encoder may still read.
class SampleRelease final : public win::CountedComObject<SampleRelease, IMFAsyncCallback> {
  public:
    explicit SampleRelease(std::shared_ptr<media::FrameTexture> frame) : frame_(std::move(frame)) {}

    // Only IUnknown and IMFAsyncCallback are answered, both with the same pointer, and each
    // success adds a reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFAsyncCallback)) {
            *object = static_cast<IMFAsyncCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // E_NOTIMPL tells Media Foundation to use its default callback parameters.
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    // Called when every reference to the tracked sample is gone; dropping the frame here lets the
    // texture go back to the pool once no other holder remains. The lock serialises calls that
    // arrive on Media Foundation's threads.
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult*) override {
        std::lock_guard lock(mutex_);
        frame_.reset();
        return S_OK;
    }

  private:
    friend CountedComObject;  // its last Release deletes it
    ~SampleRelease() = default;

    std::mutex mutex_;
    std::shared_ptr<media::FrameTexture> frame_;
};
#pragma GCC diagnostic pop

// The encoder as the loop sees it. The device manager is kept for the transform's lifetime, and
// locked_ holds the one output buffer whose bytes are currently lent out.
class MfEncoderBinding final : public AsyncH264Encoder {
  public:
    MfEncoderBinding(
        ComPtr<IMFTransform> transform, ComPtr<IMFMediaEventGenerator> events,
        ComPtr<IMFDXGIDeviceManager> manager,
        std::function<HRESULT(const media::FrameTexture&, IMFMediaBuffer**)> surface_buffer)
        : transform_(std::move(transform)),
          events_(std::move(events)),
          manager_(std::move(manager)),
          surface_buffer_(std::move(surface_buffer)) {}
    MfEncoderBinding(const MfEncoderBinding&) = delete;
    MfEncoderBinding& operator=(const MfEncoderBinding&) = delete;
    // Unlocks a buffer still lent from the last take_output.
    ~MfEncoderBinding() override { unlock_output(); }

    Result<EncoderEvent> next_event() override {
        ComPtr<IMFMediaEvent> event;
        // Flags 0 make GetEvent wait until the transform queues an event. A null event with
        // success is reported with S_OK text.
        HRESULT hr = events_->GetEvent(0, &event);
        if (FAILED(hr) || !event) {
            return fail(win::hresult_text("encoder event", FAILED(hr) ? hr : S_OK));
        }
        MediaEventType type = 0;
        hr = event->GetType(&type);
        if (FAILED(hr)) {
            return fail(win::hresult_text("event type", hr));
        }
        if (type == METransformNeedInput) {
            return EncoderEvent::need_input;
        }
        if (type == METransformHaveOutput) {
            return EncoderEvent::have_output;
        }
        // Any other event type, such as a drain or marker event, is left to the loop as `other`.
        return EncoderEvent::other;
    }

    Result<void> feed(const std::shared_ptr<media::FrameTexture>& frame, std::int64_t sample_time,
                      std::int64_t duration) override {
        // The span returned by the previous take_output stops being valid here.
        unlock_output();
        ComPtr<IMFMediaBuffer> buffer;
        HRESULT hr = surface_buffer_(*frame, &buffer);
        if (FAILED(hr) || !buffer) {
            return fail(win::hresult_text("surface buffer", FAILED(hr) ? hr : S_OK));
        }
        ComPtr<IMF2DBuffer> plane;
        DWORD length = 0;
        // The current length is set to the whole contiguous NV12 size so the encoder reads the
        // full frame; without IMF2DBuffer the length stays as created.
        if (SUCCEEDED(buffer.As(&plane)) && SUCCEEDED(plane->GetContiguousLength(&length))) {
            buffer->SetCurrentLength(length);
        }
        ComPtr<IMFTrackedSample> tracked;
        // A tracked sample calls its allocator callback once its last reference is released, which
        // is how SampleRelease learns the encoder is done with the texture.
        hr = win::create_tracked_sample(&tracked);
        if (FAILED(hr) || !tracked) {
            return fail(win::hresult_text("MFCreateSample", FAILED(hr) ? hr : S_OK));
        }
        // adopt takes the initial reference from new; the sample keeps its own, so `release` going
        // out of scope does not end the callback.
        const ComPtr<SampleRelease> release = win::adopt(new SampleRelease(frame));
        hr = tracked->SetAllocator(release.Get(), nullptr);
        if (FAILED(hr)) {
            return fail(win::hresult_text("MFCreateSample", hr));
        }
        ComPtr<IMFSample> sample;
        if (Result<void> ok = check(tracked.As(&sample), "MFCreateSample"); !ok) {
            return ok;
        }
        if (Result<void> ok = check(sample->AddBuffer(buffer.Get()), "AddBuffer"); !ok) {
            return ok;
        }
        if (Result<void> ok = check(sample->SetSampleTime(sample_time), "SetSampleTime"); !ok) {
            return ok;
        }
        if (Result<void> ok = check(sample->SetSampleDuration(duration), "SetSampleDuration");
            !ok) {
            return ok;
        }
        // Time and duration go in as given; Media Foundation reads them in 100-nanosecond units.
        return check(transform_->ProcessInput(0, sample.Get(), 0), "ProcessInput");
    }

    Result<EncoderOutput> take_output() override {
        // Bytes lent by the previous call are released before a new sample is pulled.
        unlock_output();
        MFT_OUTPUT_STREAM_INFO info{};
        HRESULT hr = transform_->GetOutputStreamInfo(0, &info);
        if (FAILED(hr)) {
            return fail(win::hresult_text("output stream info", hr));
        }
        ComPtr<IMFSample> supplied;
        // The caller must supply the sample only when the encoder neither provides samples nor can
        // provide them.
        if ((info.dwFlags &
             (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) == 0) {
            if (Result<void> ok = check(::MFCreateSample(&supplied), "MFCreateSample"); !ok) {
                return fail(ok.error());
            }
            ComPtr<IMFMediaBuffer> memory;
            hr = ::MFCreateMemoryBuffer(std::max(info.cbSize, min_output_buffer), &memory);
            if (FAILED(hr)) {
                return fail(win::hresult_text("MFCreateMemoryBuffer", hr));
            }
            if (Result<void> ok = check(supplied->AddBuffer(memory.Get()), "AddBuffer"); !ok) {
                return fail(ok.error());
            }
        }
        MFT_OUTPUT_DATA_BUFFER output{};
        output.dwStreamID = 0;
        output.pSample = supplied.Get();
        DWORD status = 0;
        // One output buffer on stream 0, with no flags.
        hr = transform_->ProcessOutput(0, 1, &output, &status);
        if (output.pEvents != nullptr) {
            // Events attached to the output are not used and only released.
            output.pEvents->Release();
        }
        // A sample the encoder provided comes with a reference of its own.
        ComPtr<IMFSample> sample;
        if (output.pSample != nullptr && output.pSample != supplied.Get()) {
            sample = win::adopt(output.pSample);
        } else {
            // When the sample was supplied here, the same pointer comes back and `supplied`
            // already owns it; a null pSample leaves this null too.
            sample = supplied;
        }
        // On a format change the first type the encoder offers becomes the output type; the round
        // yields nothing and the loop asks again.
        if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
            ComPtr<IMFMediaType> type;
            HRESULT changed = transform_->GetOutputAvailableType(0, 0, &type);
            if (SUCCEEDED(changed) && !type) {
                changed = E_POINTER;
            }
            if (SUCCEEDED(changed)) {
                changed = transform_->SetOutputType(0, type.Get(), 0);
            }
            if (FAILED(changed)) {
                return fail(win::hresult_text("renegotiate output", changed));
            }
            return EncoderOutput{NoOutput{}};
        }
        // The encoder needs another frame before it can produce output.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
            return EncoderOutput{NeedMoreInput{}};
        }
        if (FAILED(hr)) {
            return fail(win::hresult_text("ProcessOutput", hr));
        }
        // A success with no sample yields nothing rather than an error.
        if (!sample) {
            return EncoderOutput{NoOutput{}};
        }
        EncodedSample encoded;
        LONGLONG time = 0;
        // A missing sample time becomes 0; decode_time stays at its default when the encoder gives
        // none.
        encoded.sample_time = SUCCEEDED(sample->GetSampleTime(&time)) ? time : 0;
        UINT64 decode = 0;
        if (SUCCEEDED(sample->GetUINT64(MFSampleExtension_DecodeTimestamp, &decode))) {
            encoded.decode_time = static_cast<std::int64_t>(decode);
        }
        ComPtr<IMFMediaBuffer> contiguous;
        // Joins a sample made of several buffers into one, so the bytes can be lent as a single
        // span.
        hr = sample->ConvertToContiguousBuffer(&contiguous);
        if (FAILED(hr) || !contiguous) {
            return fail(win::hresult_text("contiguous buffer", FAILED(hr) ? hr : S_OK));
        }
        BYTE* data = nullptr;
        DWORD length = 0;
        // The pointer stays valid only while the buffer is locked; locked_ keeps it locked until
        // unlock_output.
        hr = contiguous->Lock(&data, nullptr, &length);
        if (FAILED(hr)) {
            return fail(win::hresult_text("Lock", hr));
        }
        // Lent to the loop until the next call.
        locked_ = std::move(contiguous);
        encoded.bytes = std::span<const std::uint8_t>(data, length);
        return EncoderOutput{encoded};
    }

    // Reads the codec setup bytes from the current output type in two steps, size and then copy,
    // and trims to the count actually written. If the type has no sequence header, it is an error.
    Result<std::vector<std::uint8_t>> sequence_header() override {
        ComPtr<IMFMediaType> type;
        HRESULT hr = transform_->GetOutputCurrentType(0, &type);
        if (FAILED(hr) || !type) {
            return fail(win::hresult_text("output type", FAILED(hr) ? hr : S_OK));
        }
        UINT32 size = 0;
        hr = type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size);
        if (FAILED(hr)) {
            return fail(win::hresult_text("sequence header", hr));
        }
        std::vector<std::uint8_t> blob(size);
        hr = type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, blob.data(), size, &size);
        if (FAILED(hr)) {
            return fail(win::hresult_text("sequence header", hr));
        }
        blob.resize(size);
        return blob;
    }

    // Unlocks first so no lent buffer is still locked while the transform is flushed.
    void end_stream() noexcept override {
        unlock_output();
        end_encoder_stream(transform_.Get());
    }

  private:
    // Does nothing when no buffer is lent; otherwise it unlocks the buffer and drops the
    // reference, so calling it twice is harmless.
    void unlock_output() noexcept {
        if (locked_) {
            locked_->Unlock();
            locked_.Reset();
        }
    }

    ComPtr<IMFTransform> transform_;
    ComPtr<IMFMediaEventGenerator> events_;
    ComPtr<IMFDXGIDeviceManager> manager_;
    std::function<HRESULT(const media::FrameTexture&, IMFMediaBuffer**)> surface_buffer_;
    ComPtr<IMFMediaBuffer> locked_;
};

// One attribute for a media type. `guid` is read for the guid kind, `first` for uint32, and both
// `first` and `second` for size and ratio. `key` refers to a GUID that must outlive the value, as
// the library constants do.
struct TypeValue {
    const GUID& key;
    enum class Kind { guid, uint32, size, ratio } kind;
    GUID guid;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string_view label;  // empty: a failure is ignored
};

HRESULT set_value(IMFMediaType* type, const TypeValue& value) {
    switch (value.kind) {
        case TypeValue::Kind::guid:
            return type->SetGUID(value.key, value.guid);
        case TypeValue::Kind::uint32:
            return type->SetUINT32(value.key, value.first);
        case TypeValue::Kind::size:
        case TypeValue::Kind::ratio:
            // Packs `first` into the high 32 bits and `second` into the low 32 bits. For a rate of
            // 60/1 that gives 60 × 4,294,967,296 + 1 = 257,698,037,761, and a size of 1920×1080
            // packs the same way.
            return type->SetUINT64(value.key,
                                   static_cast<UINT64>(value.first) << 32 | value.second);
    }
    // Reached only for a Kind outside the enumeration.
    return E_INVALIDARG;
}

// A new media type with `values` set in order.
Result<ComPtr<IMFMediaType>> media_type(const MfEncoderCalls& calls,
                                        std::initializer_list<TypeValue> values) {
    ComPtr<IMFMediaType> type;
    const HRESULT hr = calls.create_media_type(&type);
    if (FAILED(hr)) {
        return fail(win::hresult_text("MFCreateMediaType", hr));
    }
    // Values are set in list order; the first failure of a labelled value stops with its label,
    // while a failure of an unlabelled value is passed over.
    for (const TypeValue& value : values) {
        const HRESULT set = set_value(type.Get(), value);
        if (FAILED(set) && !value.label.empty()) {
            return fail(win::hresult_text(value.label, set));
        }
    }
    return type;
}

Result<void> message(IMFTransform* transform, MFT_MESSAGE_TYPE type, ULONG_PTR parameter,
                     std::string_view label) {
    return check(transform->ProcessMessage(type, parameter), label);
}

}  // namespace

HRESULT create_media_type_object(IMFMediaType** type) {
    return ::MFCreateMediaType(type);
}

// The reset token returned here is what ResetDevice needs to bind a device to the manager.
HRESULT create_dxgi_device_manager(UINT* reset_token, IMFDXGIDeviceManager** manager) {
    return ::MFCreateDXGIDeviceManager(reset_token, manager);
}

HRESULT create_surface_buffer(const media::FrameTexture& frame, IMFMediaBuffer** buffer) {
    // Every frame on Windows comes from the Direct3D 11 conversion.
    ID3D11Texture2D* texture = static_cast<const D3d11Frame&>(frame).texture();
    // Subresource 0 with FALSE: the texture's first subresource, not bottom-up.
    return ::MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture, 0, FALSE, buffer);
}

void set_codec_value(ICodecAPI* codec, bool report_failures, const GUID& property,
                     std::uint32_t value, std::string_view label) {
    // The VARIANT holds a 32-bit unsigned value; VariantClear pairs with VariantInit.
    VARIANT variant;
    ::VariantInit(&variant);
    variant.vt = VT_UI4;
    variant.ulVal = value;
    const HRESULT hr = codec->SetValue(&property, &variant);
    if (FAILED(hr) && report_failures) {
        const std::optional<std::string> words =
            win::system_message(static_cast<std::uint32_t>(hr));
        // The log line adds the system's text for the code when it has one.
        NURVO_LOG_WARN(win_video_log_target, "encoder ignores {}={}: {}", label, value,
                       win::hresult_description(static_cast<std::uint32_t>(hr), words));
    }
    ::VariantClear(&variant);
}

void configure_codec_api(IMFTransform* transform, const gpu::EncoderPlan& plan,
                         std::uint32_t mean_bps, std::uint32_t peak_bps, bool report_failures) {
    ComPtr<ICodecAPI> codec;
    // A transform without ICodecAPI gets no codec values, and no error is raised.
    if (FAILED(transform->QueryInterface(IID_ICodecAPI,
                                         reinterpret_cast<void**>(codec.GetAddressOf())))) {
        return;
    }
    // Each value is set on its own, in this order, so one refusal does not stop the rest.
    set_codec_value(codec.Get(), report_failures, CODECAPI_AVEncCommonRateControlMode, 1,
                    "rate control (peak-constrained VBR)");
    set_codec_value(codec.Get(), report_failures, CODECAPI_AVEncCommonMeanBitRate, mean_bps,
                    "mean bitrate");
    set_codec_value(codec.Get(), report_failures, CODECAPI_AVEncCommonMaxBitRate, peak_bps,
                    "max bitrate");
    set_codec_value(codec.Get(), report_failures, CODECAPI_AVEncMPVGOPSize, plan.gop_frames,
                    "GOP size");
    set_codec_value(codec.Get(), report_failures, CODECAPI_AVEncMPVDefaultBPictureCount,
                    plan.b_frames, "B-frames");
    set_codec_value(codec.Get(), report_failures, CODECAPI_AVEncCommonQualityVsSpeed,
                    quality_vs_speed(plan.preset), "quality vs speed");
}

// Tells the transform the input has ended, then discards pending work with a flush and ends
// streaming; every result is dropped.
void end_encoder_stream(IMFTransform* transform) noexcept {
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
}

Result<MfH264Encoder> create_h264_encoder(ID3D11Device* device,
                                          std::optional<std::uint32_t> vendor_id, Size output,
                                          const gpu::EncoderPlan& plan,
                                          const MfEncoderCalls& calls) {
    // The hardware transforms, in Media Foundation's order.
    std::vector<ComPtr<IMFActivate>> transforms;
    // Going through `calls` lets a test script the list.
    HRESULT hr = calls.list_transforms(transforms);
    if (FAILED(hr)) {
        return fail(win::hresult_text("MFTEnumEx", hr));
    }
    if (transforms.empty()) {
        return fail(std::string(no_hardware_encoder_message));
    }
    // The one of the adapter's vendor.
    std::vector<std::optional<std::string>> urls;
    urls.reserve(transforms.size());
    for (const ComPtr<IMFActivate>& activate : transforms) {
        urls.push_back(string_attribute(activate.Get(), MFT_ENUM_HARDWARE_URL_Attribute));
    }
    // A borrowed pointer; `transforms` owns the object until this function returns.
    IMFActivate* chosen = transforms[choose_encoder_by_vendor(urls, vendor_id)].Get();
    // Its name.
    const std::string name = string_attribute(chosen, MFT_FRIENDLY_NAME_Attribute)
                                 .value_or(std::string(unnamed_transform));
    // The transform.
    ComPtr<IMFTransform> transform;
    hr = chosen->ActivateObject(__uuidof(IMFTransform),
                                reinterpret_cast<void**>(transform.GetAddressOf()));
    if (FAILED(hr) || !transform) {
        return fail(win::hresult_text("activate encoder", FAILED(hr) ? hr : S_OK));
    }
    // Asynchronous mode.
    ComPtr<IMFAttributes> attributes;
    if (SUCCEEDED(transform->GetAttributes(&attributes)) && attributes) {
        // An asynchronous transform must be unlocked before use, so a refusal here ends the
        // set-up; a transform without attributes skips this step.
        if (Result<void> ok =
                check(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1), "async unlock");
            !ok) {
            return fail(ok.error());
        }
        // The low-latency setting is switched off, and its result is not checked.
        attributes->SetUINT32(MF_LOW_LATENCY, 0);
    }
    // The capture device.
    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    hr = calls.create_device_manager(&token, &manager);
    if (FAILED(hr)) {
        return fail(win::hresult_text("MFCreateDXGIDeviceManager", hr));
    }
    if (!manager) {
        return fail("no DXGI device manager");
    }
    // Binds the capture device to the manager with the token from its creation.
    if (Result<void> ok = check(manager->ResetDevice(device, token), "ResetDevice"); !ok) {
        return fail(ok.error());
    }
    // The transform receives the manager through ProcessMessage, passed as an integer.
    if (Result<void> ok = message(transform.Get(), MFT_MESSAGE_SET_D3D_MANAGER,
                                  reinterpret_cast<ULONG_PTR>(manager.Get()), "SET_D3D_MANAGER");
        !ok) {
        return fail(ok.error());
    }
    // Codec values, silently.
    const std::uint32_t mean_bps = plan.bitrate_kbps * 1000U;
    const std::uint32_t peak_bps = plan.max_bitrate_kbps * 1000U;
    // This first pass, before the media types, is silent; the same values are set again after the
    // types, and only that second pass logs refusals.
    configure_codec_api(transform.Get(), plan, mean_bps, peak_bps, false);
    // Output type.
    using Kind = TypeValue::Kind;
    // The H.264 output type is set before the NV12 input type, and the output size is used for
    // both. The last four colour values carry empty labels, so the encoder may refuse them without
    // failing the set-up.
    Result<ComPtr<IMFMediaType>> out = media_type(
        calls,
        {
            {MF_MT_MAJOR_TYPE, Kind::guid, MFMediaType_Video, 0, 0, "out major"},
            {MF_MT_SUBTYPE, Kind::guid, MFVideoFormat_H264, 0, 0, "out subtype"},
            {MF_MT_AVG_BITRATE, Kind::uint32, GUID{}, mean_bps, 0, "out bitrate"},
            {MF_MT_FRAME_SIZE, Kind::size, GUID{}, output.width, output.height, "out size"},
            {MF_MT_FRAME_RATE, Kind::ratio, GUID{}, plan.fps, 1, "out rate"},
            {MF_MT_PIXEL_ASPECT_RATIO, Kind::ratio, GUID{}, 1, 1, "out par"},
            {MF_MT_INTERLACE_MODE, Kind::uint32, GUID{}, MFVideoInterlace_Progressive, 0,
             "out interlace"},
            {MF_MT_MPEG2_PROFILE, Kind::uint32, GUID{}, eAVEncH264VProfile_High, 0, "out profile"},
            {MF_MT_VIDEO_PRIMARIES, Kind::uint32, GUID{}, MFVideoPrimaries_BT709, 0, {}},
            {MF_MT_TRANSFER_FUNCTION, Kind::uint32, GUID{}, MFVideoTransFunc_709, 0, {}},
            {MF_MT_YUV_MATRIX, Kind::uint32, GUID{}, MFVideoTransferMatrix_BT709, 0, {}},
            {MF_MT_VIDEO_NOMINAL_RANGE, Kind::uint32, GUID{}, MFNominalRange_16_235, 0, {}},
        });
    if (!out) {
        return fail(out.error());
    }
    if (Result<void> ok = check(transform->SetOutputType(0, out->Get(), 0), "SetOutputType(H.264)");
        !ok) {
        return fail(ok.error());
    }
    // Input type.
    Result<ComPtr<IMFMediaType>> in = media_type(
        calls, {
                   {MF_MT_MAJOR_TYPE, Kind::guid, MFMediaType_Video, 0, 0, "in major"},
                   {MF_MT_SUBTYPE, Kind::guid, MFVideoFormat_NV12, 0, 0, "in subtype"},
                   {MF_MT_FRAME_SIZE, Kind::size, GUID{}, output.width, output.height, "in size"},
                   {MF_MT_FRAME_RATE, Kind::ratio, GUID{}, plan.fps, 1, "in rate"},
                   {MF_MT_INTERLACE_MODE, Kind::uint32, GUID{}, MFVideoInterlace_Progressive, 0,
                    "in interlace"},
               });
    if (!in) {
        return fail(in.error());
    }
    if (Result<void> ok = check(transform->SetInputType(0, in->Get(), 0), "SetInputType(NV12)");
        !ok) {
        return fail(ok.error());
    }
    // Codec values again, now reporting refusals.
    configure_codec_api(transform.Get(), plan, mean_bps, peak_bps, true);
    // Streaming.
    for (const auto& [type, label] :
         {std::pair{MFT_MESSAGE_COMMAND_FLUSH, "flush"},
          std::pair{MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, "begin streaming"},
          std::pair{MFT_MESSAGE_NOTIFY_START_OF_STREAM, "start of stream"}}) {
        if (Result<void> ok = message(transform.Get(), type, 0, label); !ok) {
            return fail(ok.error());
        }
    }
    // Its events.
    ComPtr<IMFMediaEventGenerator> events;
    // The asynchronous transform's event generator is what next_event waits on; a success with no
    // object is reported as E_POINTER.
    hr = transform.As(&events);
    if (FAILED(hr) || !events) {
        return fail(win::hresult_text("async MFT event generator", FAILED(hr) ? hr : E_POINTER));
    }
    // The description.
    return MfH264Encoder{
        std::make_unique<MfEncoderBinding>(std::move(transform), std::move(events),
                                           std::move(manager), calls.surface_buffer),
        encoder_description(name, plan)};
}

}  // namespace nurvo::video
