// The WASAPI capture calls over scripted audio and capture clients, read by the portable source
// engine as a track reads them; and the mix formats the opener reads.
#include <windows.h>

#include <audioclient.h>
#include <ksmedia.h>
#include <mmreg.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "media/audio/log_target.h"
#include "media/audio/sources.h"
#include "media/win/audio/wasapi_capture_client.h"
#include "media/win/audio/wasapi_source_opener.h"

namespace nurvo::media {
namespace {

using Microsoft::WRL::ComPtr;
using nurvo::testing::CapturedLog;

// One packet as GetBuffer hands it out. Every sample of it is `value`, and null_data makes
// GetBuffer return a null data pointer.
struct ScriptedPacket {
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;  // 100-ns units
    bool null_data = false;
    float value = 0.5f;
};

// State shared by both fakes and the test. `calls` records the order of calls, and `lent` keeps
// the samples alive until the next GetBuffer.
struct CaptureScript {
    std::deque<ScriptedPacket> packets;  // all waiting at once
    HRESULT get_buffer_result = S_OK;
    HRESULT start_result = S_OK;
    std::vector<std::string> calls;
    bool asked_device_position = false;
    std::vector<float> lent;  // the packet's samples while it is lent
};

// COM objects delete themselves in Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface>
class Scripted : public Interface {
  public:
    // Holds only a reference, so the script must outlive the object. Bench declares the script
    // before the sources so that it is destroyed after them.
    explicit Scripted(CaptureScript& script) : script_(script) {}
    Scripted(const Scripted&) = delete;
    Scripted& operator=(const Scripted&) = delete;
    virtual ~Scripted() = default;

    // Answers only IUnknown and the template's own interface, taking a reference on success.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualGUID(id, __uuidof(IUnknown)) || IsEqualGUID(id, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Deletes the object when the count reaches zero. The count starts at 1, so a new object's
    // single owner holds that reference.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    CaptureScript& script_;

  private:
    std::atomic<ULONG> references_{1};
};

class ScriptedCaptureClient final : public Scripted<IAudioCaptureClient> {
  public:
    using Scripted::Scripted;

    // Reports the front packet's size, or 0 once the queue is empty. That 0 is what ends a read's
    // packet loop.
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        script_.calls.push_back("GetNextPacketSize");
        *frames = script_.packets.empty() ? 0 : script_.packets.front().frames;
        return S_OK;
    }
    // Records whether a device position was requested, and returns a scripted failure before
    // touching any output. The front packet is only read here: it is popped by ReleaseBuffer. The
    // samples are frames × 2, for stereo.
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags,
                                        UINT64* device_position, UINT64* position) override {
        script_.calls.push_back("GetBuffer");
        script_.asked_device_position = script_.asked_device_position || device_position;
        if (FAILED(script_.get_buffer_result)) {
            return script_.get_buffer_result;
        }
        const ScriptedPacket& packet = script_.packets.front();
        // `lent` holds the samples so the pointer handed out stays valid until the buffer is
        // released.
        script_.lent.assign(std::size_t{packet.frames} * 2, packet.value);
        *data = packet.null_data ? nullptr : reinterpret_cast<BYTE*>(script_.lent.data());
        *frames = packet.frames;
        *flags = packet.flags;
        *position = packet.position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
        script_.calls.push_back("ReleaseBuffer " + std::to_string(frames));
        // Release pops the front packet whatever frame count is passed.
        script_.packets.pop_front();
        return S_OK;
    }
};

// Only Start and Stop are scripted; every other method returns E_NOTIMPL.
class ScriptedAudioClient final : public Scripted<IAudioClient> {
  public:
    using Scripted::Scripted;

    HRESULT STDMETHODCALLTYPE Start() override {
        script_.calls.push_back("Start");
        return script_.start_result;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        script_.calls.push_back("Stop");
        return S_OK;
    }
    // Not used once a source is open.
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME,
                                         const WAVEFORMATEX*, LPCGUID) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetService(REFIID, void**) override { return E_NOTIMPL; }
};
#pragma GCC diagnostic pop

// Stereo 32-bit float at 48 kHz with 8-byte frames, matching the fields of the mix_format test
// below.
const pcm::SourceFormat float_stereo_48k{2, 8, 48000, 32, true};
// Any timeline start works; this test starts the timeline at 5 s.
constexpr std::int64_t start_us = 5'000'000;
constexpr const char* device = "Scripted microphone";

// One scripted microphone in a fresh mixer whose timeline starts at `start_us`.
struct Bench {
    CaptureScript script;
    mix::Mixer mixer;
    std::vector<audio::CaptureSource> sources;

    // Builds one microphone input on a mixer that starts at start_us. The source wraps the two
    // fakes around the shared script.
    Bench() {
        mixer.set_start(start_us);
        const auto input = mixer.add_input(float_stereo_48k, 1.0f, audio::SourceKind::microphone);
        // Each new object's one reference goes to its pointer (mingw-w64's Attach would add one).
        ComPtr<IAudioClient> audio_client;
        *audio_client.GetAddressOf() = new ScriptedAudioClient(script);
        ComPtr<IAudioCaptureClient> capture_client;
        *capture_client.GetAddressOf() = new ScriptedCaptureClient(script);
        sources.push_back(audio::CaptureSource{
            .device_name = device,
            .device_volume = std::nullopt,
            .format = float_stereo_48k,
            .client = std::make_unique<WasapiCaptureClient>(std::move(audio_client),
                                                            std::move(capture_client), device),
            .input = input,
            .kind = audio::SourceKind::microphone,
            .stopped = false,
            .muted = std::nullopt,
        });
    }

    // One read pass at `now_us`. It returns false once the only source has stopped.
    bool read(std::int64_t now_us) { return audio::read_source(sources, mixer, now_us); }
    const mix::MixInput& input() const { return mixer.inputs().front(); }
};

// Needs an exact match of level, target and message.
bool logged(const CapturedLog& log, log::Level level, const std::string& message) {
    for (const auto& record : log.records()) {
        if (record.level == level && record.target == audio::log_target &&
            record.message == message) {
            return true;
        }
    }
    return false;
}

// 100 ms after the timeline's start, in the performance counter's 100-ns units.
constexpr UINT64 at_100_ms = (start_us + 100'000) * 10;
// 100 ms at 48 kHz is 4800 frames, so a packet placed by its time ends at 4800 + 480 = 5280.
constexpr std::int64_t placed_by_time = 4800 + 480;  // ends 100 ms + 480 frames in
// A packet placed by arrival is appended at position 0, so it ends at 480.
constexpr std::int64_t placed_by_arrival = 480;      // straight after what came before

TEST(WasapiCapture, EachPacketReachesTheMixerAsItsFlagsAndPositionSay) {
    const struct {
        const char* what;
        ScriptedPacket packet;
        float peak;
        std::int64_t position;
        bool glitch_line;
    } rows[] = {
        {"plain", {480, 0, at_100_ms, false}, 0.5f, placed_by_time, false},
        {"discontinuity",
         {480, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, at_100_ms, false},
         0.5f,
         placed_by_time,
         true},
        {"silent",
         {480, AUDCLNT_BUFFERFLAGS_SILENT, at_100_ms, false},
         0.0f,
         placed_by_time,
         false},
        {"timestamp error",
         {480, AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR, at_100_ms, false},
         0.5f,
         placed_by_arrival,
         false},
        {"no position", {480, 0, 0, false}, 0.5f, placed_by_arrival, false},
        {"no data", {480, 0, at_100_ms, true}, 0.0f, placed_by_time, false},
    };
    // Each row gets a fresh log and a fresh Bench, so rows cannot see each other's packets or
    // lines.
    for (const auto& row : rows) {
        auto& log = CapturedLog::fresh();
        Bench bench;
        bench.script.packets = {row.packet};
        EXPECT_TRUE(bench.read(start_us + 100'000)) << row.what;
        // A silent flag and null data both reach the mixer as silence, peak 0. A timestamp error
        // and a zero position fall back to placement by arrival.
        EXPECT_EQ(bench.input().run_meter.peak, row.peak) << row.what;
        EXPECT_EQ(bench.input().position, row.position) << row.what;
        EXPECT_EQ(logged(log, log::Level::debug, "microphone: capture discontinuity (glitch)"),
                  row.glitch_line)
            << row.what;
        // The device position is never requested, in any row.
        EXPECT_FALSE(bench.script.asked_device_position) << row.what;
    }
}

TEST(WasapiCapture, ThePositionInHundredNanosecondsBecomesMicroseconds) {
    // 123,456,780 × 100 ns = 12,345,678 µs: with the timeline starting 100 ms earlier the
    // packet lands 4800 frames in.
    Bench bench;
    // Overrides Bench's start so that the packet's 12,345,678 µs lies 100 ms after the start.
    bench.mixer.set_start(12'245'678);
    bench.script.packets = {{480, 0, 123'456'780, false}};
    bench.read(12'345'678);
    EXPECT_EQ(bench.input().position, 4800 + 480);
}

TEST(WasapiCapture, AsksForTheNextPacketAfterEachRelease) {
    Bench bench;
    bench.script.packets = {{480, 0, at_100_ms, false}, {240, 0, at_100_ms + 100'000, false}};
    EXPECT_TRUE(bench.read(start_us + 100'000));
    // Each packet gets size, buffer and release in that order. A last size query returns 0 and
    // ends the read.
    EXPECT_EQ(bench.script.calls,
              (std::vector<std::string>{"GetNextPacketSize", "GetBuffer", "ReleaseBuffer 480",
                                        "GetNextPacketSize", "GetBuffer", "ReleaseBuffer 240",
                                        "GetNextPacketSize"}));
}

TEST(WasapiCapture, AFailingGetBufferStopsTheSourceForGood) {
    auto& log = CapturedLog::fresh();
    Bench bench;
    bench.script.packets = {{480, 0, at_100_ms, false}};
    bench.script.get_buffer_result = AUDCLNT_E_DEVICE_INVALIDATED;

    EXPECT_FALSE(bench.read(start_us + 100'000)) << "its only source has stopped";
    const auto calls = bench.script.calls;
    // GetBuffer fails, so no ReleaseBuffer follows.
    EXPECT_EQ(calls, (std::vector<std::string>{"GetNextPacketSize", "GetBuffer"}));
    bool warned = false;
    // Wine has no text for WASAPI's codes: the description may be the code alone.
    const std::regex warning(
        "microphone capture stopped \\('Scripted microphone': (.+ \\(0x88890004\\)|0x88890004)\\)");
    for (const auto& record : log.records()) {
        warned = warned ||
                 (record.level == log::Level::warn && std::regex_match(record.message, warning));
    }
    EXPECT_TRUE(warned);

    EXPECT_FALSE(bench.read(start_us + 200'000));
    EXPECT_EQ(bench.script.calls, calls) << "a stopped source gets no further calls";
    // Silence is filled up to 40 ms behind the read time: (200,000 − 40,000) µs × 48 frames/ms =
    // 7680 frames.
    EXPECT_EQ(bench.input().position, (200'000 - 40'000) * 48 / 1000) << "silence 40 ms behind";
}

TEST(WasapiCapture, StartNamesTheDevice) {
    Bench bench;
    bench.script.start_result = AUDCLNT_E_SERVICE_NOT_RUNNING;
    // A failed Start must name both the call and the device, and carry the code twice.
    auto started = bench.sources.front().client->start();
    ASSERT_FALSE(started);
    EXPECT_TRUE(std::regex_match(
        started.error().message,
        std::regex("IAudioClient::Start \\(Scripted microphone\\): (.+ \\(0x88890010\\)|"
                   "0x88890010) \\(0x88890010\\)")))
        << started.error().message;
    // Stop still succeeds after a failed Start, and both calls are recorded.
    EXPECT_TRUE(bench.sources.front().client->stop());
    EXPECT_EQ(bench.script.calls, (std::vector<std::string>{"Start", "Stop"}));
}

// A format counts as float by the IEEE float tag or by the extensible subformat; a PCM subformat
// stays integer. Zero channels are read as one.
TEST(WasapiMixFormat, FloatByTagOrSubFormatAndAtLeastOneChannel) {
    WAVEFORMATEXTENSIBLE extensible{};
    extensible.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 384000, 8, 32, 22};
    extensible.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    EXPECT_EQ(mix_format(extensible.Format), (pcm::SourceFormat{2, 8, 48000, 32, true}));
    extensible.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    extensible.Format.wBitsPerSample = 16;
    EXPECT_EQ(mix_format(extensible.Format), (pcm::SourceFormat{2, 8, 48000, 16, false}));

    const WAVEFORMATEX ieee_float{WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 176400, 4, 32, 0};
    EXPECT_EQ(mix_format(ieee_float), (pcm::SourceFormat{1, 4, 44100, 32, true}));
    const WAVEFORMATEX no_channels{WAVE_FORMAT_PCM, 0, 44100, 88200, 2, 16, 0};
    EXPECT_EQ(mix_format(no_channels), (pcm::SourceFormat{1, 2, 44100, 16, false}));
}

}  // namespace
}  // namespace nurvo::media
