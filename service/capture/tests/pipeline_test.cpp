// Capture start and stop over the scripted platform: the encoder plan and its log line, the
// ring limits, the published tracks, and that every failure and stop leaves no pump thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/capture/pipeline.h"
#include "service/capture/ring_limits.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::capture {
namespace {

using gpu::GpuAdapter;
using gpu::VendorProbe;
using media::testing::PlatformCall;
using media::testing::ScriptedSource;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::eventually;
using testing::fake_platform;
using testing::make_daemon;
using testing::PlatformScript;
using testing::service_lines;
using testing::threads_named_within;

// Tests for starting and stopping capture over a scripted fake platform. Each test builds a
// Capture fixture, which wires a scripted FakePlatform into a Daemon, then drives pipeline::start
// and pipeline::stop on the recorder's state and sources. The checks cover the platform calls made
// after the daemon was built, the service log lines, and the state left on the recorder: encoder
// plan, ring limits, track names and the pipeline slot. The fixture's destructor always stops the
// pipeline, so no pump thread outlives a case, and several tests check that no thread named
// davive-pump is left.
constexpr std::uint32_t nvidia = 0x10DE;
constexpr std::uint32_t amd = 0x1002;
constexpr std::uint32_t intel = 0x8086;

// Two capture targets. The window handle 0x1A2B reappears as "window 0x1A2B" in the video start
// error checked in FailuresLeaveNoPipelineAndNoPump.
const video::CaptureTarget primary{video::CaptureTarget::PrimaryMonitor{}};
const video::CaptureTarget game_window{video::CaptureTarget::Window{media::WindowHandle{0x1A2B}}};

// Members are initialised in declaration order. The platform is made inside data's folder, the
// daemon over that platform, and calls_before is read only after the daemon exists, so calls()
// leaves out the construction calls.
struct Capture {
    TempDir data;
    std::shared_ptr<media::testing::FakePlatform> platform;
    std::shared_ptr<Daemon> daemon;

    std::size_t calls_before = 0;  // the calls made while the Daemon was built

    // Both arguments default to empty, so Capture() is a daemon over an unscripted platform with
    // default settings.
    explicit Capture(PlatformScript script = {}, config::Config settings = {})
        : platform(fake_platform(data, std::move(script))),
          daemon(make_daemon(platform, std::move(settings))),
          calls_before(platform->calls().size()) {}
    // Not copyable because the destructor stops the pipeline of its daemon, and a copy would run a
    // second stop on the same recorder.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    // Stopping here means an assertion that ends a case early still leaves no pump thread for the
    // next case. Stopping with no pipeline logs nothing, as the end of
    // StartsSourcesInOrderPublishesAndStops shows.
    ~Capture() { pipeline::stop(capture::state_of(daemon->recorder())); }

    // Passes the recorder's shared state and its sources to pipeline::start. The Result is false
    // on failure and carries the error message.
    Result<void> start(const video::CaptureTarget& target = primary) {
        return pipeline::start(capture::state_of(daemon->recorder()),
                               capture::sources_of(daemon->recorder()), target);
    }
    // Reads, under the pipeline slot's lock, whether a running pipeline is held.
    bool running() {
        return capture::state_of(daemon->recorder()).pipeline().with([&](auto& pipeline) {
            return pipeline.has_value();
        });
    }
    // Renders each platform call made since construction as "operation arguments", or as the bare
    // operation when it has no arguments. For example, "create_video_source 60 fps, backend 0" or
    // "gpu_adapters".
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        const std::vector<PlatformCall> all = platform->calls();
        // Copies the tail from calls_before onward. This relies on the platform's call list only
        // growing, so calls_before never exceeds its size.
        for (const PlatformCall& call : std::vector<PlatformCall>(
                 all.begin() + static_cast<std::ptrdiff_t>(calls_before), all.end())) {
            out.push_back(call.arguments.empty() ? call.operation
                                                 : call.operation + " " + call.arguments);
        }
        return out;
    }
};

// A scripted audio track. A start_error makes its start fail with that text, status is what a
// started track logs after "audio: ", and number is its track number (none when unset). For
// example, track("device busy", "", "Microphone", 1) fails and logs "audio track 1 unavailable:
// device busy".
ScriptedSource track(std::optional<std::string> start_error, std::string status = "scripted source",
                     std::string name = "Scripted track",
                     std::optional<std::uint8_t> number = std::nullopt) {
    ScriptedSource source;
    source.start_error = std::move(start_error);
    source.status = std::move(status);
    source.name = std::move(name);
    source.track_number = number;
    return source;
}

// Expects zero threads named davive-pump, using threads_named_within's default wait, so a pump
// that is still shutting down has time to exit.
bool no_pump_within_a_second() {
    return threads_named_within("davive-pump", 0);
}

// Each case scripts the adapters and the vendor probe, sets the encoder choice and resolution,
// starts once, and then checks three things: the leading platform calls, the first service log
// line (the plan line), and which adapter index the stored plan names.
TEST(EncoderPlan, AdaptersProbeAndSettingsGiveThePlanAndItsLine) {
    struct Case {
        std::string label;
        std::vector<GpuAdapter> adapters;
        VendorProbe probe{VendorProbe::Status::present, true};
        config::EncoderChoice encoder = config::EncoderChoice::automatic;
        config::Resolution resolution = config::Resolution::r1080p;
        std::vector<std::string> platform_calls;  // up to the encoder check
        std::string line;
        // Index into adapters of the adapter the plan encodes on. It is nullopt in the two cases
        // with no adapter or with only the software adapter.
        std::optional<std::uint32_t> adapter;
    };
    // The last field is presents_foreground. Only presenting_rtx sets it, which is what makes the
    // hybrid case pick the second adapter (index 1) over the first.
    const GpuAdapter rtx4070{"NVIDIA GeForce RTX 4070", 12282, nvidia, 0x2786, false};
    const GpuAdapter uhd{"Intel(R) UHD Graphics 770", 128, intel, 0x4680, false};
    GpuAdapter presenting_rtx = rtx4070;
    presenting_rtx.presents_foreground = true;
    // An adapter with gpu::software_vendor_id is still probed, but the plan falls back to the
    // Media Foundation encoder and names no adapter.
    const GpuAdapter basic{"Microsoft Basic Render Driver", 0, gpu::software_vendor_id, 0x8C,
                           false};
    const GpuAdapter rx6600{"AMD Radeon RX 6600", 8176, amd, 0x73FF, false};
    // Each probe call carries the probed adapter's name. With no adapters there is no probe call
    // at all, only gpu_adapters and has_hardware_encoder.
    const std::string probe = "probe_vendor_encoder ";
    const VendorProbe present{VendorProbe::Status::present, true};
    const auto automatic = config::EncoderChoice::automatic;
    const auto r1080p = config::Resolution::r1080p;
    // The cases show the fallback notes in parentheses: an explicit nvenc choice on the rx6600
    // adapter still gives AMF, a failed probe gives Media Foundation with 0 B-frames while keeping
    // adapter 0, and the uhd adapter's preset changes from TU4 at 1080p to TU6 at 1440p.
    const Case cases[] = {
        {"hybrid system: the presenting adapter, the note first",
         {uhd, presenting_rtx},
         present,
         automatic,
         r1080p,
         {"gpu_adapters", probe + rtx4070.name, "has_hardware_encoder"},
         "encoder plan: NVENC H.264 \u00B7 P4 \u00B7 2 B-frames \u00B7 20/30 Mbps \u00B7 1080p60 "
         "(hybrid GPU system: encoding on the adapter that presents the game)",
         1},
        {"a software adapter only",
         {basic},
         present,
         automatic,
         r1080p,
         {"gpu_adapters", probe + basic.name, "has_hardware_encoder"},
         "encoder plan: Media Foundation H.264 \u00B7 balanced \u00B7 0 B-frames \u00B7 20/30 Mbps "
         "\u00B7 1080p60 (Media Foundation hardware encoder)",
         std::nullopt},
        {"no adapters: no probe",
         {},
         present,
         automatic,
         r1080p,
         {"gpu_adapters", "has_hardware_encoder"},
         "encoder plan: Media Foundation H.264 \u00B7 balanced \u00B7 0 B-frames \u00B7 20/30 Mbps "
         "\u00B7 1080p60 (Media Foundation hardware encoder)",
         std::nullopt},
        {"RTX 4070 with auto",
         {rtx4070},
         present,
         automatic,
         r1080p,
         {"gpu_adapters", probe + rtx4070.name, "has_hardware_encoder"},
         "encoder plan: NVENC H.264 \u00B7 P4 \u00B7 2 B-frames \u00B7 20/30 Mbps \u00B7 1080p60",
         0},
        {"nvenc asked on an AMD class-4 adapter",
         {rx6600},
         present,
         config::EncoderChoice::nvenc,
         r1080p,
         {"gpu_adapters", probe + rx6600.name, "has_hardware_encoder"},
         "encoder plan: AMF H.264 \u00B7 balanced \u00B7 0 B-frames \u00B7 20/30 Mbps \u00B7 "
         "1080p60 "
         "(Nvenc is not available on AMD Radeon RX 6600; using Amf)",
         0},
        {"Intel UHD at 1440p",
         {uhd},
         present,
         automatic,
         config::Resolution::r1440p,
         {"gpu_adapters", probe + uhd.name, "has_hardware_encoder"},
         "encoder plan: QuickSync H.264 \u00B7 TU6 \u00B7 2 B-frames \u00B7 20/30 Mbps \u00B7 "
         "1440p60 "
         "(integrated GPU: Nurvo will suggest 720p60 if the encoder stays above 80% load)",
         0},
        {"Intel UHD at 1080p",
         {uhd},
         present,
         automatic,
         r1080p,
         {"gpu_adapters", probe + uhd.name, "has_hardware_encoder"},
         "encoder plan: QuickSync H.264 \u00B7 TU4 \u00B7 2 B-frames \u00B7 20/30 Mbps \u00B7 "
         "1080p60 "
         "(integrated GPU: Nurvo will suggest 720p60 if the encoder stays above 80% load)",
         0},
        {"probe status 0 on an NVIDIA class-2 adapter",
         {rtx4070},
         {VendorProbe::Status::failed, false},
         automatic,
         r1080p,
         {"gpu_adapters", probe + rtx4070.name, "has_hardware_encoder"},
         "encoder plan: Media Foundation H.264 \u00B7 P4 \u00B7 0 B-frames \u00B7 20/30 Mbps "
         "\u00B7 "
         "1080p60 (vendor encoder probe failed; using Media Foundation)",
         0},
    };
    for (const Case& c : cases) {
        PlatformScript script;
        script.gpu_adapters = c.adapters;
        script.vendor_probe = c.probe;
        config::Config settings;
        settings.video.encoder = c.encoder;
        settings.video.resolution = c.resolution;
        // A fresh Capture per case, so the call log, the log and the last plan hold nothing from
        // earlier cases.
        Capture capture(script, settings);
        // Taken after construction, so the plan line written by start is the first line captured.
        CapturedLog& log = CapturedLog::fresh();
        ASSERT_TRUE(capture.start()) << c.label;
        const std::vector<std::string> calls = capture.calls();
        // Compares only as many leading calls as the case lists, because the calls after
        // has_hardware_encoder (video and audio sources) are not part of the plan. If fewer calls
        // were made, the shorter slice fails the comparison.
        EXPECT_EQ(std::vector<std::string>(
                      calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         calls.size(), c.platform_calls.size()))),
                  c.platform_calls)
            << c.label;
        const auto lines = service_lines(log);
        ASSERT_FALSE(lines.empty()) << c.label;
        // Plan lines are logged under the davive::pipeline target at INFO, prefixed "encoder plan:
        // ".
        EXPECT_EQ(lines.front(), "davive::pipeline INFO " + c.line) << c.label;
        // The plan is kept in the recorder's state as an optional copy. It is present after any
        // successful start.
        const auto plan = capture::state_of(capture.daemon->recorder()).last_encoder_plan().copy();
        ASSERT_TRUE(plan) << c.label;
        EXPECT_EQ(plan->adapter, c.adapter) << c.label;
    }
}

// Four scripted audio tracks: the first fails to start, and the last two start in the order B then
// A. Only the tracks that started are published, sorted.
TEST(PipelineStart, StartsSourcesInOrderPublishesAndStops) {
    PlatformScript script;
    // The video source's status appears in the log as "video: " followed by it.
    script.video.status = "fake capture 1280\u00D7720";
    script.audio_tracks = {track("device busy", "", "Microphone", 1),
                           track(std::nullopt, "system track", "System audio", 2),
                           track(std::nullopt, "second", "B", 0),
                           track(std::nullopt, "first", "A", 0)};
    Capture capture(script);
    // Seeded so the test can show that a successful start clears the last error.
    capture.daemon->set_last_error("an earlier failure");
    CapturedLog& log = CapturedLog::fresh();
    ASSERT_TRUE(capture.start(game_window));
    // No probe call, because no adapters are scripted. The audio arguments come from the default
    // config. AudioTrack::start appears four times, one call for each scripted track including the
    // failing one.
    EXPECT_EQ(capture.calls(), (std::vector<std::string>{
                                   "gpu_adapters", "has_hardware_encoder",
                                   "create_video_source 60 fps, backend 0", "VideoSource::start",
                                   "create_audio_tracks system true, microphone true, "
                                   "separate false",
                                   "AudioTrack::start", "AudioTrack::start", "AudioTrack::start",
                                   "AudioTrack::start"}));
    EXPECT_EQ(
        service_lines(log),
        (std::vector<std::string>{
            "davive::pipeline INFO encoder plan: Media Foundation H.264 \u00B7 balanced \u00B7 "
            "0 B-frames \u00B7 20/30 Mbps \u00B7 1080p60 (Media Foundation hardware encoder)",
            "davive::pipeline INFO video: fake capture 1280\u00D7720",
            "davive::pipeline WARN audio track 1 unavailable: device busy",
            "davive::pipeline INFO audio: system track", "davive::pipeline INFO audio: second",
            "davive::pipeline INFO audio: first"}));
    // Sorted by track number and then name, so A comes before B although B started first. The
    // Microphone track that failed to start is absent.
    const TrackNames sorted{{0, "A"}, {0, "B"}, {2, "System audio"}};
    EXPECT_EQ(capture::state_of(capture.daemon->recorder()).audio_track_names().copy(), sorted);
    EXPECT_TRUE(capture::state_of(capture.daemon->recorder()).track_names_ready().load());
    EXPECT_EQ(capture.daemon->last_error(), std::nullopt);
    {
        // The lock guard is scoped to this block so that the second start and the stop below can
        // take the pipeline slot.
        auto pipeline = capture::state_of(capture.daemon->recorder()).pipeline().lock();
        ASSERT_TRUE(pipeline->has_value());
        EXPECT_EQ((*pipeline)->track_list, sorted);
        EXPECT_EQ((*pipeline)->target, game_window);
        // Three tracks, not four: the failing one is not kept in the running pipeline.
        EXPECT_EQ((*pipeline)->audio_tracks.size(), 3U);
    }
    // Exactly one pump thread, allowing up to 5 s for it to appear.
    EXPECT_TRUE(threads_named_within("davive-pump", 1, std::chrono::seconds(5)));

    // A second start changes nothing and asks the platform nothing.
    const std::size_t calls_before = capture.calls().size();
    ASSERT_TRUE(capture.start(primary));
    EXPECT_EQ(capture.calls().size(), calls_before);

    CapturedLog& stop_log = CapturedLog::fresh();
    // Stop logs one line and stops the video source and the three started tracks, in that order.
    // The track that failed to start is not stopped.
    pipeline::stop(capture::state_of(capture.daemon->recorder()));
    EXPECT_FALSE(capture.running());
    EXPECT_EQ(service_lines(stop_log),
              std::vector<std::string>{"davive::pipeline INFO capture stopped"});
    const auto calls = capture.calls();
    // Only the calls made by the stop, skipping everything up to calls_before.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(calls_before),
                                       calls.end()),
              (std::vector<std::string>{"VideoSource::stop", "AudioTrack::stop", "AudioTrack::stop",
                                        "AudioTrack::stop"}));
    // Stop leaves no pump thread behind.
    EXPECT_TRUE(no_pump_within_a_second());
    // The plan and the track names stay after a stop.
    EXPECT_TRUE(capture::state_of(capture.daemon->recorder()).last_encoder_plan().copy());
    EXPECT_EQ(capture::state_of(capture.daemon->recorder()).audio_track_names().copy(), sorted);

    // Stopping again does nothing and says nothing.
    CapturedLog& again = CapturedLog::fresh();
    pipeline::stop(capture::state_of(capture.daemon->recorder()));
    EXPECT_TRUE(service_lines(again).empty());
}

// Every audio track failing still counts as a start. The published name list is empty but marked
// ready, and the pipeline runs on video alone.
TEST(PipelineStart, EveryAudioTrackFailingStillStarts) {
    PlatformScript script;
    script.audio_tracks = {track("no device"), track("no device")};
    Capture capture(script);
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(capture::state_of(capture.daemon->recorder()).audio_track_names().copy().empty());
    EXPECT_TRUE(capture::state_of(capture.daemon->recorder()).track_names_ready().load());
    EXPECT_TRUE(capture.running());
}

// The ring limits and the video source tuning come from the settings in force when start runs.
TEST(PipelineStart, SetsTheRingLimitsAndTheCaptureTuning) {
    config::Config settings;
    settings.buffer.seconds = 60;
    settings.buffer.keep_after_seconds = 10;
    settings.video.keyframe_interval_secs = 2;
    settings.video.max_bitrate_kbps = 30000;
    settings.audio.system_audio = true;
    settings.audio.microphone = true;
    settings.audio.separate_tracks = true;
    settings.audio.bitrate_kbps = 160;
    settings.buffer.max_ram_mib = 512;
    settings.video.gpu_priority = config::GpuPriority::high;
    settings.video.capture_rate = config::CaptureRate::doubled;
    // Built with default settings and given the real ones only afterwards, so this checks that
    // start reads settings_in_force rather than the settings the daemon was made with.
    Capture capture({}, config::Config{});
    capture.daemon->settings_in_force().put(settings);
    ASSERT_TRUE(capture.start());
    {
        auto ring = capture::state_of(capture.daemon->recorder()).replay_ring().lock();
        // 70'000'000 µs is buffer.seconds plus keep_after_seconds: (60 + 10) × 1'000'000.
        EXPECT_EQ(ring->window_us(), 70'000'000);
        EXPECT_EQ(ring->budget_bytes(), 272'880'000U);
    }
    // One video source was made, and the tuning it got carries the GPU priority and capture rate
    // from the settings.
    EXPECT_EQ(capture.platform->video_source_tunings(),
              (std::vector<video::CaptureTuning>{
                  {config::GpuPriority::high, config::CaptureRate::doubled}}));
}

// With no hardware encoder, every start fails with no_encoder_text. The no_encoder warning is sent
// once for each run of consecutive failures, not once per attempt.
TEST(PipelineStart, NoEncoderFailsOncePerRunOfFailures) {
    PlatformScript script;
    script.has_hardware_encoder = false;
    Capture capture(script);
    auto events = capture.daemon->subscribe();
    // Drains every pending event and counts no_encoder warnings. Because it drains, each call
    // counts only the events sent since the previous call.
    const auto no_encoder_events = [&] {
        std::size_t count = 0;
        while (auto event = events.try_receive()) {
            const auto* warning = std::get_if<event::Warning>(&*event);
            count += warning != nullptr && warning->kind == WarningKind::no_encoder ? 1 : 0;
        }
        return count;
    };
    // The ring's budget before any start. A failed start must leave the ring limits as they were.
    const std::size_t window_before =
        capture::state_of(capture.daemon->recorder()).replay_ring().with([&](auto& ring) {
            return ring.budget_bytes();
        });
    CapturedLog& log = CapturedLog::fresh();
    // Two failing starts in a row: each returns the same message, but only one warning event is
    // sent for both.
    for (int i = 0; i < 2; ++i) {
        auto started = capture.start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, pipeline::no_encoder_text);
    }
    EXPECT_EQ(no_encoder_events(), 1U);
    EXPECT_EQ(capture.daemon->last_error(), std::string(pipeline::no_encoder_text));
    // The failure is logged under the davive::daemon target at ERROR, and it also becomes the last
    // error.
    EXPECT_EQ(service_lines(log).front(),
              "davive::daemon ERROR " + std::string(pipeline::no_encoder_text));
    EXPECT_EQ(capture::state_of(capture.daemon->recorder()).replay_ring().with([&](auto& ring) {
        return ring.budget_bytes();
    }),
              window_before);
    // Planning fails before any video source is made, and no plan is stored.
    EXPECT_EQ(capture.platform->calls_of("create_video_source").size(), 0U);
    EXPECT_FALSE(capture::state_of(capture.daemon->recorder()).last_encoder_plan().copy());

    // A successful plan between two failures starts a new run, so the next failure sends a fresh
    // warning. no_encoder_events() drained the earlier one, so the count is 1 again.
    capture.platform->change_script([](auto& s) { s.has_hardware_encoder = true; });
    ASSERT_TRUE(capture.start());
    pipeline::stop(capture::state_of(capture.daemon->recorder()));
    capture.platform->change_script([](auto& s) { s.has_hardware_encoder = false; });
    ASSERT_FALSE(capture.start());
    EXPECT_EQ(no_encoder_events(), 1U) << "announced again after a successful plan";
}

TEST(PipelineStart, FailuresLeaveNoPipelineAndNoPump) {
    struct Case {
        std::string label;
        std::optional<std::string> create_error;
        std::optional<std::string> start_error;
        std::string error;
        std::optional<std::string> last_error;  // after the failure
    };
    // A create error comes back with its own text and leaves the last error alone. A start error
    // is wrapped with the target ("window 0x1A2B") and also becomes the last error.
    const Case cases[] = {
        {"the source cannot be made: its text, the last error untouched", "no capture API here",
         std::nullopt, "no capture API here", "an earlier failure"},
        {"the source does not start", std::nullopt, "access denied",
         "could not start video capture (window 0x1A2B): access denied",
         "could not start video capture (window 0x1A2B): access denied"},
    };
    for (const Case& c : cases) {
        PlatformScript script;
        // An adapter that presents the foreground, so the first plan names it. Clearing the
        // adapters afterwards would change the plan, which shows that a failed start does not
        // replace the stored one.
        script.gpu_adapters = {GpuAdapter{"NVIDIA GeForce RTX 4070", 0, nvidia, 0, true}};
        Capture capture(script);
        // A first run leaves a plan behind.
        ASSERT_TRUE(capture.start(game_window));
        pipeline::stop(capture::state_of(capture.daemon->recorder()));
        const auto previous_plan =
            capture::state_of(capture.daemon->recorder()).last_encoder_plan().copy();
        capture.daemon->set_last_error("an earlier failure");

        capture.platform->change_script([&](PlatformScript& s) {
            s.gpu_adapters.clear();  // the next plan would differ
            s.create_video_source_error = c.create_error;
            s.video.start_error = c.start_error;
        });
        auto started = capture.start(game_window);
        ASSERT_FALSE(started) << c.label;
        EXPECT_EQ(started.error().message, c.error) << c.label;
        EXPECT_EQ(capture.daemon->last_error(), c.last_error) << c.label;
        EXPECT_FALSE(capture.running()) << c.label;
        EXPECT_EQ(capture::state_of(capture.daemon->recorder()).last_encoder_plan().copy(),
                  previous_plan)
            << c.label;
        // The names-ready flag is false after the failed start, even though the first run had
        // published names.
        EXPECT_FALSE(capture::state_of(capture.daemon->recorder()).track_names_ready().load())
            << c.label;
        // Still one create_audio_tracks call, the one from the first run: a failed video source
        // stops the start before any audio is made.
        EXPECT_EQ(capture.platform->calls_of("create_audio_tracks").size(), 1U) << c.label;
        EXPECT_TRUE(no_pump_within_a_second()) << c.label;
    }
}

// The pump thread is started before anything else, so a thread that cannot start fails the start
// with that thread's error text and without any video source being made.
TEST(PipelineStart, AThreadThatCannotStartFailsWithItsText) {
    TempDir data;
    auto platform = fake_platform(data);
    Environment environment;
    // Replaces how the environment starts named threads, so that every thread start fails.
    environment.start_thread = [](std::string, ThreadBody) -> Result<std::thread> {
        return fail("Resource temporarily unavailable");
    };
    // A daemon with default settings and this environment, used directly instead of through
    // Capture.
    auto daemon = make_daemon(platform, {}, {}, environment);
    auto started = pipeline::start(capture::state_of(daemon->recorder()),
                                   capture::sources_of(daemon->recorder()), primary);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Resource temporarily unavailable");
    EXPECT_TRUE(platform->calls_of("create_video_source").empty());
    EXPECT_FALSE(capture::state_of(daemon->recorder()).pipeline().with([&](auto& pipeline) {
        return pipeline.has_value();
    }));
}

}  // namespace
}  // namespace nurvo::service::capture
