// The Media Foundation AAC encoder over a scripted transform: the set-up's order and media
// types, the output buffers, the encode step and the drain. Media Foundation's own samples,
// buffers and media types are real (Wine's mfplat).
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>

#include <atomic>
#include <deque>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/win/audio/mf_aac_encoder.h"
#include "media/win/mf_startup.h"

namespace nurvo::media {
namespace {

using Microsoft::WRL::ComPtr;
using Bytes = std::vector<std::uint8_t>;

// The attributes of a media type the transform was given; ~0 for a missing one.
struct TypeSeen {
    GUID major{};
    GUID subtype{};
    // One value per key, in the order of the key list given to read_type, so an index here names
    // the same attribute as in that list.
    std::vector<UINT32> numbers;
};

// One answer of ProcessOutput: a frame (possibly empty), or a failure.
struct Output {
    Bytes frame;
    // A failing result is returned by ProcessOutput as it is, before any buffer is touched, so the
    // frame of such an answer is never used.
    HRESULT result = S_OK;
    bool with_events = false;
};

// The first four fields are set by the test before the encoder is made; the rest are filled in by
// ScriptedTransform as the encoder calls it. The transform keeps a reference to the script, so the
// script must outlive it.
struct TransformScript {
    HRESULT set_output_result = S_OK;
    // Reported as cbSize by GetOutputStreamInfo; the default of 1536 is below 8192, so a test can
    // see the encoder give larger buffers than the transform asked for.
    DWORD stream_size = 1536;
    std::deque<Output> outputs;  // then MF_E_TRANSFORM_NEED_MORE_INPUT
    // Stays null unless the test creates a collection, so an output with with_events needs it set
    // first.
    ComPtr<IMFCollection> events;

    // Names of the calls in the order they came, so a test can check both which methods the
    // encoder used and their order.
    std::vector<std::string> calls;
    TypeSeen output_type;
    TypeSeen input_type;
    // Capacity of each buffer handed to ProcessOutput, recorded only for answers that reach the
    // copy, not for failures or the need for more input.
    std::vector<DWORD> output_buffer_sizes;
    std::vector<LONGLONG> input_times;
    std::vector<LONGLONG> input_durations;
    std::vector<Bytes> inputs;
    bool destroyed = false;
};

// Index 3 is the average bytes per second, which the bitrate test reads.
const GUID* const aac_keys[] = {
    &MF_MT_AUDIO_BITS_PER_SAMPLE, &MF_MT_AUDIO_SAMPLES_PER_SECOND,
    &MF_MT_AUDIO_NUM_CHANNELS,    &MF_MT_AUDIO_AVG_BYTES_PER_SECOND,
    &MF_MT_AAC_PAYLOAD_TYPE,      &MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION};
// Index 3 is the block alignment and index 4 the bytes per second, e.g. 2 channels of 16 bits give
// 4 and 48000 × 4 = 192000.
const GUID* const pcm_keys[] = {&MF_MT_AUDIO_BITS_PER_SAMPLE, &MF_MT_AUDIO_SAMPLES_PER_SECOND,
                                &MF_MT_AUDIO_NUM_CHANNELS, &MF_MT_AUDIO_BLOCK_ALIGNMENT,
                                &MF_MT_AUDIO_AVG_BYTES_PER_SECOND};

// The results of GetGUID and GetUINT32 are not checked, so one absent attribute leaves its preset
// value and the rest are still read.
template <std::size_t N>
TypeSeen read_type(IMFMediaType* type, const GUID* const (&keys)[N]) {
    TypeSeen seen;
    type->GetGUID(MF_MT_MAJOR_TYPE, &seen.major);
    type->GetGUID(MF_MT_SUBTYPE, &seen.subtype);
    for (const GUID* key : keys) {
        UINT32 value = ~0u;
        type->GetUINT32(*key, &value);
        seen.numbers.push_back(value);
    }
    return seen;
}

// Merges the sample's buffers into one and copies its current length; a failed merge gives no
// bytes rather than an error.
Bytes buffer_bytes(IMFSample* sample) {
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) {
        return {};
    }
    BYTE* bytes = nullptr;
    DWORD length = 0;
    buffer->Lock(&bytes, nullptr, &length);
    Bytes copy(bytes, bytes + length);
    buffer->Unlock();
    return copy;
}

// COM objects delete themselves in Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ScriptedTransform final : public IMFTransform {
  public:
    // The count starts at 1, the reference that adopt takes over, so a new transform needs no
    // AddRef.
    explicit ScriptedTransform(TransformScript& script) : script_(script) {}
    ScriptedTransform(const ScriptedTransform&) = delete;
    ScriptedTransform& operator=(const ScriptedTransform&) = delete;
    // Lets a test see that the encoder let go of its last reference.
    ~ScriptedTransform() { script_.destroyed = true; }

    // Only IUnknown and IMFTransform are answered; each success adds a reference the caller must
    // release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualGUID(id, __uuidof(IUnknown)) || IsEqualGUID(id, __uuidof(IMFTransform))) {
            *object = static_cast<IMFTransform*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Deletes the object when the count reaches zero; the script it points to is not touched, only
    // its destroyed flag.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // Records the type and returns the scripted result, so a refusal can end the set-up at its
    // first step.
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType* type, DWORD) override {
        script_.calls.push_back("SetOutputType");
        script_.output_type = read_type(type, aac_keys);
        return script_.set_output_result;
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType* type, DWORD) override {
        script_.calls.push_back("SetInputType");
        script_.input_type = read_type(type, pcm_keys);
        return S_OK;
    }
    // Messages other than the two named appear as "message" and their number, so any other
    // message, such as a drain, would show up in calls.
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
        script_.calls.push_back(message == MFT_MESSAGE_NOTIFY_BEGIN_STREAMING ? "begin streaming"
                                : message == MFT_MESSAGE_NOTIFY_START_OF_STREAM
                                    ? "start of stream"
                                    : "message " + std::to_string(message));
        return S_OK;
    }
    // All other fields stay zero, so the stream's flags ask nothing more of the caller than a
    // sample with a buffer of at least cbSize bytes.
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO* info) override {
        script_.calls.push_back("GetOutputStreamInfo");
        *info = MFT_OUTPUT_STREAM_INFO{};
        info->cbSize = script_.stream_size;
        return S_OK;
    }
    // Always succeeds; the time, duration and bytes are kept for each input in the order they
    // came.
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample* sample, DWORD) override {
        script_.calls.push_back("ProcessInput");
        LONGLONG time = 0;
        LONGLONG duration = 0;
        sample->GetSampleTime(&time);
        sample->GetSampleDuration(&duration);
        script_.input_times.push_back(time);
        script_.input_durations.push_back(duration);
        script_.inputs.push_back(buffer_bytes(sample));
        return S_OK;
    }
    // The encoder must pass exactly one buffer with a sample of its own; an empty script answers
    // MF_E_TRANSFORM_NEED_MORE_INPUT, which ends the encoder's drain.
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) override {
        script_.calls.push_back("ProcessOutput");
        *status = 0;
        if (count != 1 || buffers[0].pSample == nullptr) {
            return E_INVALIDARG;
        }
        if (script_.outputs.empty()) {
            return MF_E_TRANSFORM_NEED_MORE_INPUT;
        }
        // Copied before pop_front, since the front element is destroyed by the pop.
        const Output output = script_.outputs.front();
        script_.outputs.pop_front();
        if (FAILED(output.result)) {
            return output.result;
        }
        ComPtr<IMFMediaBuffer> buffer;
        buffers[0].pSample->GetBufferByIndex(0, &buffer);
        BYTE* bytes = nullptr;
        DWORD max_length = 0;
        buffer->Lock(&bytes, &max_length, nullptr);
        script_.output_buffer_sizes.push_back(max_length);
        std::copy(output.frame.begin(), output.frame.end(), bytes);
        buffer->Unlock();
        // An empty frame gives a current length of 0, which the encoder turns into no frame.
        buffer->SetCurrentLength(static_cast<DWORD>(output.frame.size()));
        if (output.with_events) {
            // The reference added next is owned by the caller through pEvents; the drain test
            // checks it was released.
            buffers[0].pEvents = script_.events.Get();
            buffers[0].pEvents->AddRef();
        }
        return S_OK;
    }

    // Not used by the encoder.
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }

  private:
    TransformScript& script_;
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// "{context}: {message} ({code}) ({code})", or "{context}: {code} ({code})" where the system has
// no text for the code (Wine has none for Media Foundation's); the wording is not checked.
bool worded(const std::string& text, const std::string& context, const std::string& code) {
    // The context and code are put into the pattern as they are, e.g. "AAC ProcessOutput:
    // 0x8000FFFF (0x8000FFFF)" matches the form without a message.
    return std::regex_match(
        text, std::regex(context + ": (.+ \\(" + code + "\\)|" + code + ") \\(" + code + "\\)"));
}

// Takes over the one reference a new object starts with (mingw-w64's ComPtr::Attach adds one).
template <class Interface>
ComPtr<Interface> adopt(Interface* object) {
    ComPtr<Interface> pointer;
    *pointer.GetAddressOf() = object;
    return pointer;
}

// A factory handing out one scripted transform; the script outlives it.
AacTransformFactory scripted(TransformScript& script) {
    // The script is captured by reference; each call of the factory makes a new transform with one
    // reference.
    return [&script]() -> Result<ComPtr<IMFTransform>> {
        return adopt<IMFTransform>(new ScriptedTransform(script));
    };
}

class MfAacEncoderTest : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body, so each test runs with Media Foundation started
    // on its thread.
    void SetUp() override {
        Result<MfThreadSession> started = mf_startup();
        ASSERT_TRUE(started) << started.error().message;
        session_.emplace(std::move(*started));
    }

    // Optional because the session exists only once the start succeeded; it ends when the fixture
    // is destroyed, after the test body.
    std::optional<MfThreadSession> session_;  // Media Foundation for the test's thread
};

TEST_F(MfAacEncoderTest, SetsTheOutputTypeFirstThenStartsTheStreamAndSendsNothingAtRelease) {
    TransformScript script;
    {
        auto encoder = make_mf_aac_encoder(160, scripted(script));
        ASSERT_TRUE(encoder) << encoder.error().message;
        EXPECT_FALSE(script.destroyed);
    }
    EXPECT_TRUE(script.destroyed);
    // No end of stream, no drain: the frames the transform still holds are let go.
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"SetOutputType", "SetInputType", "begin streaming",
                                        "start of stream", "GetOutputStreamInfo"}));
    EXPECT_TRUE(IsEqualGUID(script.output_type.major, MFMediaType_Audio));
    EXPECT_TRUE(IsEqualGUID(script.output_type.subtype, MFAudioFormat_AAC));
    // Bits, rate, channels, bytes per second (160 kbit/s), raw payload, AAC profile L2.
    EXPECT_EQ(script.output_type.numbers, (std::vector<UINT32>{16, 48000, 2, 20000, 0, 0x29}));
    EXPECT_TRUE(IsEqualGUID(script.input_type.major, MFMediaType_Audio));
    EXPECT_TRUE(IsEqualGUID(script.input_type.subtype, MFAudioFormat_PCM));
    // Block alignment 4 is 2 channels × 2 bytes, and 192000 is 48000 × 4.
    EXPECT_EQ(script.input_type.numbers, (std::vector<UINT32>{16, 48000, 2, 4, 192000}));
}

TEST_F(MfAacEncoderTest, TheBytesPerSecondFollowTheBitrateSetting) {
    // The expected values are 96, 128 and 192 kbit/s, not kbps × 125 (64 would give 8000), so each
    // setting maps to one of a few fixed rates.
    const std::pair<std::uint32_t, UINT32> rows[] = {{64, 12000}, {143, 16000}, {176, 24000}};
    for (const auto& [kbps, bytes_per_second] : rows) {
        TransformScript script;
        ASSERT_TRUE(make_mf_aac_encoder(kbps, scripted(script)));
        EXPECT_EQ(script.output_type.numbers.at(3), bytes_per_second) << kbps;
    }
}

TEST_F(MfAacEncoderTest, ARefusedOutputTypeEndsTheSetUpAndReleasesTheTransform) {
    TransformScript script;
    script.set_output_result = MF_E_INVALIDMEDIATYPE;
    auto encoder = make_mf_aac_encoder(160, scripted(script));
    ASSERT_FALSE(encoder);
    EXPECT_TRUE(worded(encoder.error().message, "AAC SetOutputType", "0xC00D36B4"))
        << encoder.error().message;
    // Nothing after the refused type is called, not even SetInputType.
    EXPECT_EQ(script.calls, std::vector<std::string>{"SetOutputType"});
    EXPECT_TRUE(script.destroyed) << "the transform's last reference is gone";
}

TEST_F(MfAacEncoderTest, ABlockOfTwoFramesDrainsBothInOrderIntoBuffersOfAtLeast8192Bytes) {
    TransformScript script;
    // The collection the first output returns as its events.
    ASSERT_EQ(::MFCreateCollection(&script.events), S_OK);
    script.outputs = {
        {Bytes(100, 0xA1), S_OK, true}, {Bytes(), S_OK, false}, {Bytes(371, 0xB2), S_OK, false}};
    auto encoder = make_mf_aac_encoder(160, scripted(script));
    ASSERT_TRUE(encoder);
    // 2048 frames of 2 channels at 16 bits are 2048 × 4 = 8192 bytes.
    Bytes block(8192);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7);
    }

    // The time 1,234,567 comes back as 12,345,670 below, so it is given in microseconds and
    // multiplied by ten.
    auto frames = (*encoder)->encode(block, 1'234'567, 2048);

    ASSERT_TRUE(frames) << frames.error().message;
    ASSERT_EQ(frames->size(), 2u) << "the empty output gives no frame";
    EXPECT_EQ(Bytes((*frames)[0].bytes().begin(), (*frames)[0].bytes().end()), Bytes(100, 0xA1));
    EXPECT_EQ(Bytes((*frames)[1].bytes().begin(), (*frames)[1].bytes().end()), Bytes(371, 0xB2));
    // The sample time in 100-ns units; 2048 frames last 426,666.67 of them, truncated.
    EXPECT_EQ(script.input_times, std::vector<LONGLONG>{12'345'670});
    EXPECT_EQ(script.input_durations, std::vector<LONGLONG>{426'666});
    EXPECT_EQ(script.inputs, std::vector<Bytes>{block});
    // The transform asked for 1536 bytes; every buffer still has room for 8192.
    EXPECT_EQ(script.output_buffer_sizes, (std::vector<DWORD>{8192, 8192, 8192}));
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "ProcessOutput"), 4)
        << "three outputs, then the need for more input ends the drain";
    // The events returned with the first frame were released: only the test's reference is left.
    script.events->AddRef();
    EXPECT_EQ(script.events->Release(), 1u);
}

TEST_F(MfAacEncoderTest, ALargerStreamSizeIsKept) {
    TransformScript script;
    // Above the 8192 the encoder gives at least, so the transform's own size must be used.
    script.stream_size = 12000;
    script.outputs = {{Bytes(10, 1), S_OK, false}};
    auto encoder = make_mf_aac_encoder(160, scripted(script));
    ASSERT_TRUE(encoder);
    // 4096 bytes are 1024 frames of 4 bytes each.
    ASSERT_TRUE((*encoder)->encode(Bytes(4096), 0, 1024));
    EXPECT_EQ(script.output_buffer_sizes, std::vector<DWORD>{12000});
}

TEST_F(MfAacEncoderTest, AFailedOutputEndsTheStepWithItsContext) {
    TransformScript script;
    // The first frame comes out, then E_UNEXPECTED (0x8000FFFF) fails the whole step, so the
    // earlier frame is not returned.
    script.outputs = {{Bytes(10, 1), S_OK, false}, {Bytes(), E_UNEXPECTED, false}};
    auto encoder = make_mf_aac_encoder(160, scripted(script));
    ASSERT_TRUE(encoder);
    auto frames = (*encoder)->encode(Bytes(4096), 0, 1024);
    ASSERT_FALSE(frames);
    EXPECT_TRUE(worded(frames.error().message, "AAC ProcessOutput", "0x8000FFFF"))
        << frames.error().message;
}

}  // namespace
}  // namespace nurvo::media
