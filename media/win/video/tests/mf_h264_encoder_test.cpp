// The hardware H.264 encoder's set-up and its binding to the encode loop, over a scripted
// transform: the steps in their order, the codec values in both passes, the media types, each
// failure's label, the refused value's warning, the choice by vendor, the events, the feed with
// its tracked sample (the frame goes back to the pool when the encoder lets go of the sample),
// the outputs, the sequence header and the end of the stream.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "media/win/mf_startup.h"
#include "media/win/video/mf_h264_encoder.h"
#include "media/win/video/system_calls.h"
#include "media/win/video/tests/scripted_h264_transform.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;
using testing::H264Script;
using testing::OutputAnswer;
using testing::ScriptedActivate;
using testing::ScriptedDeviceManager;
using testing::ScriptedMediaType;
using Bytes = std::vector<std::uint8_t>;

// The plan the set-up tests trace. 20'000 kbps becomes MeanBitRate=20000000 and MF_MT_AVG_BITRATE
// 20'000'000 (times 1000). 30'000 kbps becomes MaxBitRate=30000000. gop_frames 120 becomes
// GOPSize=120, and b_frames 2 becomes DefaultBPictureCount=2.
gpu::EncoderPlan plan_1080p60() {
    gpu::EncoderPlan plan;
    plan.preset = "TU6";
    plan.bitrate_kbps = 20'000;
    plan.max_bitrate_kbps = 30'000;
    plan.fps = 60;
    plan.gop_frames = 120;
    plan.encoder = gpu::EncoderKind::nvenc;
    plan.b_frames = 2;
    return plan;
}

// An activation object listed by the scripted Media Foundation.
struct Listed {
    std::wstring name;  // empty: no friendly name
    std::wstring url;   // empty: no hardware URL
};

// A frame the test owns; the encoder's sample keeps a reference while the encoder holds it.
class TestFrame final : public media::FrameTexture {};

// The scripted system: the listed transforms, the device manager and memory buffers in place of
// the textures' surface buffers.
MfEncoderCalls scripted(H264Script& script,
                        std::vector<Listed> listed = {
                            {L"Scripted H.264 Encoder MFT", L"VEN_10DE&DEV_2204"}}) {
    MfEncoderCalls calls;
    // `listed` is captured by copy, so the calls outlive the vector argument. `script` is captured
    // by reference, so it must outlive them. A scripted MFTEnumEx failure returns before anything
    // is added to `found`.
    calls.list_transforms = [&script, listed](std::vector<ComPtr<IMFActivate>>& found) {
        const HRESULT scripted_result = script.record("MFTEnumEx");
        if (FAILED(scripted_result)) {
            return scripted_result;
        }
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // Each activation object is named by its index, so activating the second one records
            // "ActivateObject 1".
            auto* activate = new ScriptedActivate(script, std::to_string(i));
            // The name and URL go through SetString, which ForwardedAttributes forwards without
            // recording, so listing adds nothing to `calls` beyond "MFTEnumEx".
            if (!listed[i].name.empty()) {
                activate->SetString(MFT_FRIENDLY_NAME_Attribute, listed[i].name.c_str());
            }
            if (!listed[i].url.empty()) {
                activate->SetString(MFT_ENUM_HARDWARE_URL_Attribute, listed[i].url.c_str());
            }
            // The object's initial reference from Counted is adopted through GetAddressOf rather
            // than a second one being added, so `found` holds the only reference.
            ComPtr<IMFActivate> held;
            *held.GetAddressOf() = activate;
            found.push_back(std::move(held));
        }
        return S_OK;
    };
    // The output type is made first, then the input type.
    calls.create_media_type = [&script, made = std::make_shared<int>(0)](IMFMediaType** type) {
        // The counter lives in a shared_ptr, so every copy of the calls shares one count: call 0
        // is labelled "out", and every later call is labelled "in".
        const char* side = (*made)++ == 0 ? "out" : "in";
        *type = nullptr;
        const HRESULT scripted_result = script.record(std::string("MFCreateMediaType ") + side);
        if (FAILED(scripted_result)) {
            return scripted_result;
        }
        // A real media type is wrapped, so the values the set-up writes can be read back with
        // GetGUID, GetUINT32 and GetUINT64 after it ends.
        ComPtr<IMFMediaType> real;
        const HRESULT made_real = ::MFCreateMediaType(&real);
        if (SUCCEEDED(made_real)) {
            *type = new ScriptedMediaType(script, side, std::move(real));
        }
        return made_real;
    };
    calls.create_device_manager = [&script](UINT* token, IMFDXGIDeviceManager** manager) {
        // The token and the out pointer are written even when the scripted call fails. "no
        // manager" is read only as a flag: no recorded call has that name, so it yields a null
        // manager with a success result.
        const HRESULT scripted_result = script.record("MFCreateDXGIDeviceManager");
        *token = 0x5EED;
        *manager = FAILED(scripted_result) || script.failing.contains("no manager")
                       ? nullptr
                       : new ScriptedDeviceManager(script);
        return scripted_result;
    };
    calls.surface_buffer = [&script](const media::FrameTexture&, IMFMediaBuffer** buffer) {
        const HRESULT scripted_result = script.record("surface buffer");
        if (FAILED(scripted_result)) {
            return scripted_result;
        }
        // A 64-byte memory buffer with 48 bytes marked as used takes the place of a texture's
        // surface buffer; the frame texture itself is never read.
        const HRESULT made = ::MFCreateMemoryBuffer(64, buffer);
        if (SUCCEEDED(made)) {
            (*buffer)->SetCurrentLength(48);
        }
        return made;
    };
    return calls;
}

// "{context}: {message} ({code}) ({code})" or "{context}: {code} ({code})" where the system has
// no words for the code; the words are not checked.
bool worded(const std::string& text, const std::string& context, const std::string& code) {
    // Escapes "(", ")" and "." in `context`, so "SetOutputType(H.264)" becomes
    // "SetOutputType\(H\.264\)". The code must then appear twice, as in "ctx: words (0x80004005)
    // (0x80004005)" or "ctx: 0x80004005 (0x80004005)". No other regex characters are escaped.
    return std::regex_match(
        text, std::regex(std::regex_replace(context, std::regex(R"([().])"), R"(\$&)") +
                         ": (.+ \\(" + code + "\\)|" + code + ") \\(" + code + "\\)"));
}

// Each getter starts from all ones (a zero GUID for `guid`) and ignores the HRESULT, so a key the
// set-up never wrote fails the comparison that follows instead of raising an error.
UINT32 number(IMFMediaType* type, const GUID& key) {
    UINT32 value = ~0u;
    type->GetUINT32(key, &value);
    return value;
}
UINT64 pair(IMFMediaType* type, const GUID& key) {
    UINT64 value = ~0ull;
    type->GetUINT64(key, &value);
    return value;
}
GUID guid(IMFMediaType* type, const GUID& key) {
    GUID value{};
    type->GetGUID(key, &value);
    return value;
}

// The six codec values the set-up is expected to set, in order. set_up_calls uses the list twice,
// once for each codec pass.
const std::vector<std::string> codec_values = {
    "SetValue RateControlMode=1", "SetValue MeanBitRate=20000000",   "SetValue MaxBitRate=30000000",
    "SetValue GOPSize=120",       "SetValue DefaultBPictureCount=2", "SetValue QualityVsSpeed=33"};

// Every step of the set-up, in its order, as the scripted objects see them.
std::vector<std::string> set_up_calls() {
    // The steps before the first ICodecAPI query: enumeration, activating entry 0, async unlock
    // and low latency on the transform's attributes, then creating the device manager, handing it
    // the device and passing it to the transform.
    std::vector<std::string> calls = {"MFTEnumEx",
                                      "ActivateObject 0",
                                      "GetAttributes",
                                      "transform SetUINT32 ASYNC_UNLOCK=1",
                                      "transform SetUINT32 LOW_LATENCY=0",
                                      "MFCreateDXGIDeviceManager",
                                      "ResetDevice",
                                      "ProcessMessage SET_D3D_MANAGER",
                                      "QueryInterface ICodecAPI"};
    calls.insert(calls.end(), codec_values.begin(), codec_values.end());
    // The output type is built first, each value recorded as it is set, then SetOutputType. The
    // input type follows with SetInputType, then a second ICodecAPI query opens the second pass of
    // codec values.
    calls.insert(calls.end(), {"MFCreateMediaType out",
                               "out set MAJOR_TYPE",
                               "out set SUBTYPE",
                               "out set AVG_BITRATE",
                               "out set FRAME_SIZE",
                               "out set FRAME_RATE",
                               "out set PIXEL_ASPECT_RATIO",
                               "out set INTERLACE_MODE",
                               "out set MPEG2_PROFILE",
                               "out set VIDEO_PRIMARIES",
                               "out set TRANSFER_FUNCTION",
                               "out set YUV_MATRIX",
                               "out set VIDEO_NOMINAL_RANGE",
                               "SetOutputType 0",
                               "MFCreateMediaType in",
                               "in set MAJOR_TYPE",
                               "in set SUBTYPE",
                               "in set FRAME_SIZE",
                               "in set FRAME_RATE",
                               "in set INTERLACE_MODE",
                               "SetInputType 0",
                               "QueryInterface ICodecAPI"});
    calls.insert(calls.end(), codec_values.begin(), codec_values.end());
    // Streaming starts only after both passes, and the event generator is queried last, so a
    // failure there comes after every other step has run.
    calls.insert(calls.end(),
                 {"ProcessMessage FLUSH", "ProcessMessage BEGIN_STREAMING",
                  "ProcessMessage START_OF_STREAM", "QueryInterface IMFMediaEventGenerator"});
    return calls;
}

class MfH264EncoderTest : public ::testing::Test {
  protected:
    // Media Foundation is started for each test, and a failed start stops the test before any
    // encoder is made.
    void SetUp() override {
        Result<media::MfThreadSession> started = media::mf_startup();
        ASSERT_TRUE(started) << started.error().message;
        session_.emplace(std::move(*started));
    }
    // Ends after every encoder of the test.
    std::optional<media::MfThreadSession> session_;

    Result<MfH264Encoder> create(const MfEncoderCalls& calls,
                                 std::optional<std::uint32_t> vendor = 0x10DE) {
        // Every test encodes 1920x1080 from plan_1080p60. The default vendor 0x10DE matches the
        // URL "VEN_10DE&DEV_2204" that scripted lists by default.
        return create_h264_encoder(device_, vendor, Size{1920, 1080}, plan_1080p60(), calls);
    }

    // Stands for the capture device: the set-up only hands it to the device manager.
    ID3D11Device* const device_ = reinterpret_cast<ID3D11Device*>(std::uintptr_t{0xD3D11});
};

TEST_F(MfH264EncoderTest, SetsUpInTheStepOrderWithBothCodecPassesAndBothMediaTypes) {
    H264Script script;
    Result<MfH264Encoder> encoder = create(scripted(script));
    ASSERT_TRUE(encoder) << encoder.error().message;
    // The whole call sequence must match exactly, so any reordering or extra call in the set-up
    // fails here.
    EXPECT_EQ(script.calls, set_up_calls());
    // "20/30 Mbps" is 20'000 and 30'000 kbps divided by 1000. The text before the bracket is the
    // listed friendly name.
    EXPECT_EQ(encoder->description,
              "Scripted H.264 Encoder MFT (Nvenc via MF, H.264 20/30 Mbps, GOP 120, B 2)");
    // The capture device and its token reach the manager, the manager the transform.
    EXPECT_EQ(script.reset_device, reinterpret_cast<IUnknown*>(std::uintptr_t{0xD3D11}));
    EXPECT_EQ(script.reset_token, 0x5EEDu);
    // The manager arrives as the SET_D3D_MANAGER message parameter, so a non-zero value shows one
    // was passed.
    EXPECT_NE(script.d3d_manager, 0u);
    UINT32 unlocked = 0;
    // transform_attributes is the real store behind the scripted attributes, so reading it records
    // nothing.
    EXPECT_EQ(script.transform_attributes->GetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, &unlocked), S_OK);
    EXPECT_EQ(unlocked, 1u);

    IMFMediaType* out = script.output_type.Get();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(IsEqualGUID(guid(out, MF_MT_MAJOR_TYPE), MFMediaType_Video));
    EXPECT_TRUE(IsEqualGUID(guid(out, MF_MT_SUBTYPE), MFVideoFormat_H264));
    EXPECT_EQ(number(out, MF_MT_AVG_BITRATE), 20'000'000u);
    // Media Foundation packs a pair into the high and low 32 bits: width 1920 in the upper half,
    // height 1080 in the lower. The rate is 60/1 and the pixel aspect ratio is 1/1.
    EXPECT_EQ(pair(out, MF_MT_FRAME_SIZE), (UINT64{1920} << 32) | 1080);
    EXPECT_EQ(pair(out, MF_MT_FRAME_RATE), (UINT64{60} << 32) | 1);
    EXPECT_EQ(pair(out, MF_MT_PIXEL_ASPECT_RATIO), (UINT64{1} << 32) | 1);
    const std::vector<UINT32> out_numbers = {
        number(out, MF_MT_INTERLACE_MODE),  number(out, MF_MT_MPEG2_PROFILE),
        number(out, MF_MT_VIDEO_PRIMARIES), number(out, MF_MT_TRANSFER_FUNCTION),
        number(out, MF_MT_YUV_MATRIX),      number(out, MF_MT_VIDEO_NOMINAL_RANGE)};
    // The six values are compared as raw numbers, in the order they were read into out_numbers.
    EXPECT_EQ(out_numbers, (std::vector<UINT32>{2, 100, 2, 5, 1, 2}));

    IMFMediaType* in = script.input_type.Get();
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(IsEqualGUID(guid(in, MF_MT_MAJOR_TYPE), MFMediaType_Video));
    EXPECT_TRUE(IsEqualGUID(guid(in, MF_MT_SUBTYPE), MFVideoFormat_NV12));
    EXPECT_EQ(pair(in, MF_MT_FRAME_SIZE), (UINT64{1920} << 32) | 1080);
    EXPECT_EQ(pair(in, MF_MT_FRAME_RATE), (UINT64{60} << 32) | 1);
    EXPECT_EQ(number(in, MF_MT_INTERLACE_MODE), 2u);

    EXPECT_FALSE(script.transform_destroyed) << "the encoder holds the transform";
    // `encoder` is a unique_ptr, and resetting it releases the transform, whose destructor sets
    // transform_destroyed.
    encoder->encoder.reset();
    EXPECT_TRUE(script.transform_destroyed) << "released with the encoder";
}

TEST_F(MfH264EncoderTest, EachFailingStepEndsTheSetUpWithItsLabelAndReleasesTheTransform) {
    struct Row {
        std::string failing;  // the scripted call that fails
        std::string label;
    };
    // Each row makes one recorded call fail with E_FAIL, and the label is the context the error
    // message must start with. Both media types fail under the same label, "MFCreateMediaType".
    const Row rows[] = {
        {"MFTEnumEx", "MFTEnumEx"},
        {"ActivateObject 0", "activate encoder"},
        {"transform SetUINT32 ASYNC_UNLOCK=1", "async unlock"},
        {"MFCreateDXGIDeviceManager", "MFCreateDXGIDeviceManager"},
        {"ResetDevice", "ResetDevice"},
        {"ProcessMessage SET_D3D_MANAGER", "SET_D3D_MANAGER"},
        {"MFCreateMediaType out", "MFCreateMediaType"},
        {"out set MAJOR_TYPE", "out major"},
        {"out set SUBTYPE", "out subtype"},
        {"out set AVG_BITRATE", "out bitrate"},
        {"out set FRAME_SIZE", "out size"},
        {"out set FRAME_RATE", "out rate"},
        {"out set PIXEL_ASPECT_RATIO", "out par"},
        {"out set INTERLACE_MODE", "out interlace"},
        {"out set MPEG2_PROFILE", "out profile"},
        {"SetOutputType 0", "SetOutputType(H.264)"},
        {"MFCreateMediaType in", "MFCreateMediaType"},
        {"in set MAJOR_TYPE", "in major"},
        {"in set SUBTYPE", "in subtype"},
        {"in set FRAME_SIZE", "in size"},
        {"in set FRAME_RATE", "in rate"},
        {"in set INTERLACE_MODE", "in interlace"},
        {"SetInputType 0", "SetInputType(NV12)"},
        {"ProcessMessage FLUSH", "flush"},
        {"ProcessMessage BEGIN_STREAMING", "begin streaming"},
        {"ProcessMessage START_OF_STREAM", "start of stream"},
        {"QueryInterface IMFMediaEventGenerator", "async MFT event generator"},
    };
    const std::vector<std::string> all = set_up_calls();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failing);
        H264Script script;
        // A fresh script for each row, so only this one call fails.
        script.failing[row.failing] = E_FAIL;
        const Result<MfH264Encoder> encoder = create(scripted(script));
        ASSERT_FALSE(encoder);
        // 0x80004005 is E_FAIL as the message writes it.
        EXPECT_TRUE(worded(encoder.error().message, row.label, "0x80004005"))
            << encoder.error().message;
        // Nothing after the failing step ran.
        const auto step = std::find(all.begin(), all.end(), row.failing);
        ASSERT_NE(step, all.end());
        // record appends a call before answering its failure, so the failing step is the last
        // entry. The calls must be exactly the prefix of set_up_calls up to and including it.
        EXPECT_EQ(script.calls, std::vector<std::string>(all.begin(), step + 1));
        // A transform exists only once ActivateObject succeeds. A failure at enumeration or
        // activation made none, so none can be destroyed.
        const bool activated = row.failing != "MFTEnumEx" && row.failing != "ActivateObject 0";
        EXPECT_EQ(script.transform_destroyed, activated) << "everything acquired is released";
    }
}

TEST_F(MfH264EncoderTest, NoTransformAndNoManagerArePlainTexts) {
    H264Script none;
    // An empty list: enumeration succeeds but finds nothing, and the error is plain text with no
    // code.
    const Result<MfH264Encoder> nothing = create(scripted(none, {}));
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "no hardware H.264 encoder (MFT) found");

    H264Script no_manager;
    // S_OK as the value keeps every call succeeding; the key only makes the scripted
    // MFCreateDXGIDeviceManager hand back a null manager.
    no_manager.failing["no manager"] = S_OK;
    const Result<MfH264Encoder> managerless = create(scripted(no_manager));
    ASSERT_FALSE(managerless);
    EXPECT_EQ(managerless.error().message, "no DXGI device manager");
    // The transform had already been activated when the manager turned out to be null, so it must
    // still be released.
    EXPECT_TRUE(no_manager.transform_destroyed);
}

TEST_F(MfH264EncoderTest, ARefusedCodecValueIsWarnedOnlyInTheSecondPassAndTheSetUpGoesOn) {
    // fresh() starts an empty capture, so only this test's records are scanned.
    auto& log = nurvo::testing::CapturedLog::fresh();
    H264Script script;
    // SetValue records the DefaultBPictureCount call and then answers E_INVALIDARG, in both
    // passes.
    script.refused_value = "DefaultBPictureCount";
    const Result<MfH264Encoder> encoder = create(scripted(script));
    ASSERT_TRUE(encoder) << encoder.error().message;
    EXPECT_EQ(script.calls, set_up_calls()) << "every value is still tried, in order";
    std::vector<std::string> warnings;
    for (const auto& record : log.records()) {
        if (record.level == log::Level::warn) {
            EXPECT_EQ(record.target, "nurvo_media::win::video");
            warnings.push_back(record.message);
        }
    }
    // Although the value is refused in both passes, exactly one warning is expected.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("encoder ignores B-frames=2: ")) << warnings[0];
    // 0x80070057 is E_INVALIDARG, the refusal's result, carried into the warning.
    EXPECT_NE(warnings[0].find("0x80070057"), std::string::npos) << warnings[0];
}

TEST_F(MfH264EncoderTest, ColourValuesTheOutputTypeRefusesAreLeftOutAndTheSetUpGoesOn) {
    // Unlike the rows of the failing-step test, a failure on any of these four values leaves that
    // value out and the set-up still runs to its end.
    for (const char* refused : {"out set VIDEO_PRIMARIES", "out set TRANSFER_FUNCTION",
                                "out set YUV_MATRIX", "out set VIDEO_NOMINAL_RANGE"}) {
        SCOPED_TRACE(refused);
        H264Script script;
        script.failing[refused] = E_FAIL;
        const Result<MfH264Encoder> encoder = create(scripted(script));
        ASSERT_TRUE(encoder) << encoder.error().message;
        // record appends each refused call before failing, so the call list is still the full one.
        EXPECT_EQ(script.calls, set_up_calls());
    }
}

TEST_F(MfH264EncoderTest, WithoutACodecInterfaceNoValueIsSetAndTheSetUpGoesOn) {
    H264Script script;
    // Both passes query ICodecAPI and both queries fail, yet each is still recorded.
    script.failing["QueryInterface ICodecAPI"] = E_NOINTERFACE;
    const Result<MfH264Encoder> encoder = create(scripted(script));
    ASSERT_TRUE(encoder) << encoder.error().message;
    // Neither pass may set a value when the interface is refused.
    EXPECT_EQ(std::count_if(script.calls.begin(), script.calls.end(),
                            [](const std::string& call) { return call.starts_with("SetValue"); }),
              0);
}

TEST_F(MfH264EncoderTest, TheAdaptersVendorChoosesTheTransformElseTheFirstListed) {
    struct Row {
        std::optional<std::uint32_t> vendor;
        std::string activated;
        std::string description_start;
    };
    // The second entry has no friendly name and a lower-case URL, so vendor matching must ignore
    // case and the description must fall back to a generic name.
    const std::vector<Listed> listed = {
        {L"Intel Quick Sync Video H.264 Encoder MFT", L"VEN_8086&DEV_9A49"},
        {L"", L"ven_10de&dev_2204"}};
    // 0x10DE matches "ven_10de" and picks entry 1, whose missing name gives "hardware H.264 MFT
    // (". 0x8086 matches entry 0. 0x1002 matches neither entry and falls back to entry 0, as does
    // no vendor at all.
    const Row rows[] = {
        {0x10DE, "ActivateObject 1", "hardware H.264 MFT ("},
        {0x8086, "ActivateObject 0", "Intel Quick Sync Video H.264 Encoder MFT ("},
        {0x1002, "ActivateObject 0", "Intel Quick Sync Video H.264 Encoder MFT ("},
        {std::nullopt, "ActivateObject 0", "Intel Quick Sync Video H.264 Encoder MFT ("}};
    for (const Row& row : rows) {
        H264Script script;
        const Result<MfH264Encoder> encoder = create(scripted(script, listed), row.vendor);
        ASSERT_TRUE(encoder) << encoder.error().message;
        // calls[0] is "MFTEnumEx", so calls[1] is the activation and names the chosen index.
        EXPECT_EQ(script.calls.at(1), row.activated) << row.vendor.value_or(0);
        EXPECT_TRUE(encoder->description.starts_with(row.description_start))
            << encoder->description;
    }
}

// The encode loop's side of one running encoder.
class MfH264BindingTest : public MfH264EncoderTest {
  protected:
    void SetUp() override {
        MfH264EncoderTest::SetUp();
        // Each binding test starts from a set-up that succeeded against the default scripted
        // system.
        Result<MfH264Encoder> made = create(scripted(script_));
        ASSERT_TRUE(made) << made.error().message;
        encoder_ = std::move(made->encoder);
        // Clearing the record leaves only the calls the encode loop makes during the test.
        script_.calls.clear();
    }

    // script_ is declared before encoder_, so the encoder is destroyed first while the script its
    // transform writes to still exists. Both go before the base class's Media Foundation session.
    H264Script script_;
    std::unique_ptr<AsyncH264Encoder> encoder_;
};

TEST_F(MfH264BindingTest, EventsAreTakenOneAtATimeAndAFailedOneNamesItsCall) {
    // MEUnknown is an event the binding has no case for, so it maps to EncoderEvent::other.
    script_.events = {METransformNeedInput, METransformHaveOutput, MEUnknown};
    const std::vector<EncoderEvent> expected = {EncoderEvent::need_input, EncoderEvent::have_output,
                                                EncoderEvent::other};
    for (const EncoderEvent event : expected) {
        const Result<EncoderEvent> taken = encoder_->next_event();
        ASSERT_TRUE(taken) << taken.error().message;
        EXPECT_EQ(*taken, event);
    }
    EXPECT_EQ(script_.calls, std::vector<std::string>(3, "GetEvent 0")) << "blocking waits";
    // The message below writes MF_E_SHUTDOWN as 0xC00D3E85.
    script_.failing["GetEvent 0"] = MF_E_SHUTDOWN;
    const Result<EncoderEvent> failed = encoder_->next_event();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(worded(failed.error().message, "encoder event", "0xC00D3E85"))
        << failed.error().message;
}

TEST_F(MfH264BindingTest, AFedFrameGoesBackWhenTheEncoderLetsGoOfItsSample) {
    const auto frame = std::make_shared<TestFrame>();
    // 1'234'567 and 166'666 reach the sample unchanged. In Media Foundation's 100 ns units,
    // 166'666 is about one sixtieth of a second.
    const Result<void> fed = encoder_->feed(frame, 1'234'567, 166'666);
    ASSERT_TRUE(fed) << fed.error().message;
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"surface buffer", "ProcessInput 0 0"}));
    ASSERT_EQ(script_.inputs.size(), 1u);
    IMFSample* sample = script_.inputs[0].Get();
    LONGLONG time = 0;
    LONGLONG duration = 0;
    DWORD buffers = 0;
    sample->GetSampleTime(&time);
    sample->GetSampleDuration(&duration);
    sample->GetBufferCount(&buffers);
    EXPECT_EQ(time, 1'234'567);
    EXPECT_EQ(duration, 166'666);
    // The one buffer is the memory buffer the scripted surface_buffer made for the frame.
    EXPECT_EQ(buffers, 1u);
    EXPECT_GT(frame.use_count(), 1) << "the encoder's sample holds the frame";

    // The encoder lets go: the tracked sample hands the frame back (on a work queue thread).
    script_.inputs.clear();
    // Clearing script_.inputs drops the transform's hold on the sample. The loop then polls every
    // 5 ms for up to 10 s, because the frame comes back asynchronously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (frame.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(frame.use_count(), 1) << "the frame is free for the pool again";
}

TEST_F(MfH264BindingTest, AFailedFeedNamesItsCallAndHoldsNoFrame) {
    const std::pair<std::string, std::string> rows[] = {{"surface buffer", "surface buffer"},
                                                        {"ProcessInput 0 0", "ProcessInput"}};
    // When "surface buffer" fails, no sample reaches ProcessInput. When "ProcessInput 0 0" fails,
    // the scripted transform has already kept the sample, and the clears let go of it.
    for (const auto& [failing, label] : rows) {
        script_.failing = {{failing, E_FAIL}};
        script_.inputs.clear();
        const auto frame = std::make_shared<TestFrame>();
        const Result<void> fed = encoder_->feed(frame, 0, 166'666);
        ASSERT_FALSE(fed);
        EXPECT_TRUE(worded(fed.error().message, label, "0x80004005")) << fed.error().message;
        script_.inputs.clear();
        // In both rows the frame must end with only the test's own reference.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frame.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(frame.use_count(), 1) << failing;
    }
}

TEST_F(MfH264BindingTest, OutputsComeInSuppliedOrProvidedSamplesWithTheirTimes) {
    // A real, empty collection, so its reference count can be checked after the binding has
    // released what ProcessOutput handed it.
    ASSERT_EQ(::MFCreateCollection(&script_.output_events), S_OK);
    script_.stream_size = 4096;
    // One answer, with bytes, sample time 5'000'000, decode time 4'666'667 and events attached. No
    // provide flag is set, so the binding must supply the sample.
    script_.outputs = {{S_OK, {0, 0, 0, 1, 0x65, 0xAA}, 5'000'000, 4'666'667, true}};
    // Supplied by the binding: a buffer of at least 1 MiB.
    Result<EncoderOutput> first = encoder_->take_output();
    ASSERT_TRUE(first) << first.error().message;
    const auto* sample = std::get_if<EncodedSample>(&*first);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(Bytes(sample->bytes.begin(), sample->bytes.end()), (Bytes{0, 0, 0, 1, 0x65, 0xAA}));
    EXPECT_EQ(sample->sample_time, 5'000'000);
    EXPECT_EQ(sample->decode_time, 4'666'667);
    // The binding supplied 1'048'576 bytes (1024 × 1024), although the stream asked for only 4096.
    EXPECT_EQ(script_.supplied_buffer_sizes, std::vector<DWORD>{1'048'576});
    // The events that came with the output were released: only the test's reference is left.
    script_.output_events->AddRef();
    // AddRef followed by a Release that returns 1 shows the binding released its own reference to
    // the events.
    EXPECT_EQ(script_.output_events->Release(), 1u);
    // No more: the encoder needs input.
    Result<EncoderOutput> more = encoder_->take_output();
    // The script has no answers left, so ProcessOutput answers MF_E_TRANSFORM_NEED_MORE_INPUT,
    // which the binding reports as NeedMoreInput.
    ASSERT_TRUE(more);
    EXPECT_TRUE(std::holds_alternative<NeedMoreInput>(*more));

    // An encoder that provides its own samples gets none supplied.
    script_.stream_flags = MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
    script_.stream_size = 2'000'000;
    // The first answer has no bytes, so ProcessOutput succeeds without touching a sample. The
    // second answer makes the encoder's own sample.
    script_.outputs = {{S_OK, {}, 0, std::nullopt, false},
                       {S_OK, {0, 0, 1, 0x41, 7}, 6'000'000, std::nullopt, false}};
    // An answer without a sample.
    Result<EncoderOutput> empty = encoder_->take_output();
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(std::holds_alternative<NoOutput>(*empty));
    Result<EncoderOutput> provided = encoder_->take_output();
    ASSERT_TRUE(provided) << provided.error().message;
    const auto* own = std::get_if<EncodedSample>(&*provided);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Bytes(own->bytes.begin(), own->bytes.end()), (Bytes{0, 0, 1, 0x41, 7}));
    EXPECT_EQ(own->sample_time, 6'000'000);
    EXPECT_EQ(own->decode_time, std::nullopt);
    // The provided sample added no supplied size; the single entry is still the one from the first
    // output.
    EXPECT_EQ(script_.supplied_buffer_sizes.size(), 1u);
}

TEST_F(MfH264BindingTest, AStreamChangeTakesTheFirstAvailableTypeAndFailuresNameTheirCall) {
    ASSERT_EQ(::MFCreateMediaType(&script_.available_type), S_OK);
    // The change answer returns before any sample is written, so the binding has to renegotiate
    // instead of reading output.
    script_.outputs = {{MF_E_TRANSFORM_STREAM_CHANGE, {}, 0, std::nullopt, false}};
    Result<EncoderOutput> changed = encoder_->take_output();
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_TRUE(std::holds_alternative<NoOutput>(*changed));
    // Stream info is read before each ProcessOutput call, which passes flags 0 and one buffer. On
    // the change, the binding takes available type 0 and sets it as output type 0.
    EXPECT_EQ(script_.calls,
              (std::vector<std::string>{"GetOutputStreamInfo 0", "ProcessOutput 0 1",
                                        "GetOutputAvailableType 0 0", "SetOutputType 0"}));
    // Comparing ComPtrs shows the very object the script offered became the output type.
    EXPECT_EQ(script_.output_type, script_.available_type);

    struct Row {
        HRESULT output;  // what ProcessOutput answers, if it is reached
        std::string failing;
        std::string label;
        std::string code;
    };
    // The first row reaches the change and fails during renegotiation. The second fails
    // ProcessOutput itself with E_UNEXPECTED (0x8000FFFF). The third fails stream info, so
    // ProcessOutput is never reached.
    const Row rows[] = {
        {MF_E_TRANSFORM_STREAM_CHANGE, "SetOutputType 0", "renegotiate output", "0x80004005"},
        {E_UNEXPECTED, "", "ProcessOutput", "0x8000FFFF"},
        {S_OK, "GetOutputStreamInfo 0", "output stream info", "0x80004005"},
    };
    for (const Row& row : rows) {
        script_.failing.clear();
        if (!row.failing.empty()) {
            script_.failing[row.failing] = E_FAIL;
        }
        // One answer for each row. A row that fails before ProcessOutput leaves its answer queued,
        // but the next row replaces the whole queue.
        script_.outputs = {OutputAnswer{row.output, {}, 0, std::nullopt, false}};
        const Result<EncoderOutput> failed = encoder_->take_output();
        ASSERT_FALSE(failed) << row.label;
        EXPECT_TRUE(worded(failed.error().message, row.label, row.code)) << failed.error().message;
    }
}

TEST_F(MfH264BindingTest, TheSequenceHeaderComesFromTheCurrentOutputType) {
    // Only the bytes' round trip through MF_MT_MPEG_SEQUENCE_HEADER matters; their content is
    // never read.
    const Bytes header = {0, 0, 0, 1, 0x67, 0x64, 0, 0x28, 0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80};
    ASSERT_EQ(::MFCreateMediaType(&script_.current_type), S_OK);
    script_.current_type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(),
                                  static_cast<UINT32>(header.size()));
    const Result<Bytes> read = encoder_->sequence_header();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, header);

    script_.current_type.Reset();
    // With no current type, the scripted GetOutputCurrentType answers MF_E_TRANSFORM_TYPE_NOT_SET,
    // written 0xC00D6D60 under the label "output type".
    const Result<Bytes> none = encoder_->sequence_header();
    ASSERT_FALSE(none);
    EXPECT_TRUE(worded(none.error().message, "output type", "0xC00D6D60")) << none.error().message;
}

TEST_F(MfH264BindingTest, TheStreamEndsWithEndOfStreamFlushAndEndOfStreamingWhateverTheyAnswer) {
    // The first message fails, yet both later messages must still be sent; end_stream returns
    // nothing to check.
    script_.failing["ProcessMessage END_OF_STREAM"] = E_FAIL;
    encoder_->end_stream();
    EXPECT_EQ(script_.calls,
              (std::vector<std::string>{"ProcessMessage END_OF_STREAM", "ProcessMessage FLUSH",
                                        "ProcessMessage END_STREAMING"}));
}

}  // namespace
}  // namespace nurvo::video
