// The portable capture session over a scripted binding: the order of its parts, the refresh
// limit, the status, frames from the delivery reaching the service, each part's failure, and the
// tear-down when the start stopped waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/os/thread_name.h"
#include "media/video/capture_session.h"
#include "media/video/delivery_thread.h"
#include "media/video/testing/fake_encoder.h"
#include "media/video/testing/fake_nv12_backend.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::video {
namespace {

using namespace std::chrono_literals;
using testing::FakeEncoderScript;
using testing::FakeH264Encoder;
using testing::FakeNv12Backend;
using testing::FakeNv12Script;
using testing::FakeSourceImage;

// delivery_thread_name names the delivery thread, and the first test reads that name back from
// inside the thread.
constexpr std::string_view log_target = "nurvo_media::test::video";
constexpr std::string_view delivery_thread_name = "nurvo-test-feed";

// A one-shot gate: open() sets the flag under the mutex and then wakes every waiter. wait()
// returns true once the gate is open, or false after the limit, so a stuck run fails the test
// instead of hanging it.
class Latch {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// What the parts of a run did, in order, from whichever thread did it.
class Journal {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy taken under the lock, so a caller can compare it while other threads are
    // still adding entries.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Reads the real steady clock in microseconds, because the session and the delivery run on real
// threads with real waits.
class SteadyClock final : public EngineClock {
  public:
    std::int64_t now_micros() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleep_micros(std::int64_t duration) override {
        std::this_thread::sleep_for(std::chrono::microseconds(duration));
    }
};

// The fake encoder, its stream's end written in the journal.
class JournalledEncoder final : public AsyncH264Encoder {
  public:
    JournalledEncoder(FakeEncoderScript script, Journal& journal)
        : fake_(std::move(script)), journal_(journal) {}
    Result<EncoderEvent> next_event() override { return fake_.next_event(); }
    Result<void> feed(const std::shared_ptr<media::FrameTexture>& frame, std::int64_t sample_time,
                      std::int64_t duration) override {
        return fake_.feed(frame, sample_time, duration);
    }
    Result<EncoderOutput> take_output() override { return fake_.take_output(); }
    Result<std::vector<std::uint8_t>> sequence_header() override { return fake_.sequence_header(); }
    // Only end_stream is journalled, so "end stream" marks the moment the session ended the
    // encoder's stream.
    void end_stream() noexcept override {
        journal_.add("end stream");
        fake_.end_stream();
    }

  private:
    FakeH264Encoder fake_;
    Journal& journal_;
};

// A delivery on its thread that converts a new picture every few milliseconds until stopped.
class FeedingDelivery final : public FrameDelivery {
  public:
    FeedingDelivery(std::unique_ptr<DeliveryThread> thread, Journal& journal)
        : thread_(std::move(thread)), journal_(journal) {}
    // Journalled on destruction, so a whole run shows the delivery being released after the stream
    // ended.
    ~FeedingDelivery() override { journal_.add("delivery let go"); }
    void finish() override {
        // The entry is written only after the thread's finish returns.
        thread_->finish();
        journal_.add("delivery finished");
    }

  private:
    std::unique_ptr<DeliveryThread> thread_;
    Journal& journal_;
};

// SPS and PPS of a 1920×1080 stream, the output size of the scripted 2560×1440 source.
std::vector<std::uint8_t> hd_parameter_sets() {
    // Looks up the 1080p entry in the shared SPS table and returns an empty vector if it is not
    // there.
    for (const auto& entry : mux_testing::load_sps_table()) {
        if (entry.name == "hd_1080") {
            return entry.annexb;
        }
    }
    return {};
}

// The steps are listed in the order the session opens its parts; none means that no step fails.
enum class Step : unsigned char { none, device, backend, converter, encoder, delivery };

struct ScriptedBinding final : CaptureBinding {
    Journal& journal;
    Step failing = Step::none;
    std::optional<std::uint32_t> refresh_hz;
    Latch* hold_encoder = nullptr;  // open_encoder waits for it when set
    // Holds plan.fps as the backend received it.
    std::uint32_t backend_fps = 0;
    // Set from inside the delivery thread to that thread's own name.
    std::optional<std::string> delivery_thread;

    explicit ScriptedBinding(Journal& journal_value) : journal(journal_value) {}

    Result<void> step(Step which, std::string_view name) {
        // The name is journalled before the failure check, so a failing step is still the last
        // entry, and its error reads "<name> failed".
        journal.add(std::string(name));
        if (which == failing) {
            return fail(std::string(name) + " failed");
        }
        return {};
    }

    Result<std::optional<std::uint32_t>> open_device(CaptureNotes& /*notes*/) override {
        if (Result<void> done = step(Step::device, "device"); !done) {
            return fail(done.error());
        }
        // An unset refresh_hz reports no refresh rate.
        return refresh_hz;
    }
    Result<OpenedBackend> open_backend(const gpu::EncoderPlan& plan, CaptureNotes& notes) override {
        if (Result<void> done = step(Step::backend, "backend"); !done) {
            return fail(done.error());
        }
        backend_fps = plan.fps;
        notes.backend = "scripted backend";
        // The scripted source is 2560×1440, which the status check looks for.
        return OpenedBackend{"Scripted", Size{2560, 1440}};
    }
    Result<std::unique_ptr<Nv12Backend>> open_converter(Size /*output*/,
                                                        const gpu::EncoderPlan& /*plan*/) override {
        if (Result<void> done = step(Step::converter, "converter"); !done) {
            return fail(done.error());
        }
        return std::unique_ptr<Nv12Backend>(
            std::make_unique<FakeNv12Backend>(std::make_shared<FakeNv12Script>()));
    }
    Result<OpenedEncoder> open_encoder(Size /*output*/, const gpu::EncoderPlan& /*plan*/) override {
        // The wait comes before journalling, so a held encoder delays the "encoder" entry and
        // every step after it.
        if (hold_encoder != nullptr) {
            hold_encoder->wait();
        }
        if (Result<void> done = step(Step::encoder, "encoder"); !done) {
            return fail(done.error());
        }
        FakeEncoderScript script;
        script.sps_pps = hd_parameter_sets();
        return OpenedEncoder{std::make_unique<JournalledEncoder>(std::move(script), journal),
                             "scripted encoder"};
    }
    Result<std::unique_ptr<FrameDelivery>> start_delivery(DeliveryStart start) override {
        if (Result<void> done = step(Step::delivery, "delivery"); !done) {
            return fail(done.error());
        }
        // The flag is copied first because start is moved into the thread's lambda in the same
        // call, and reading start.stop as a second argument could see the moved-from value.
        const StopFlag stop = start.stop;
        Result<std::unique_ptr<DeliveryThread>> thread = DeliveryThread::start(
            delivery_thread_name, stop, [this, start = std::move(start)]() mutable {
                delivery_thread = os::current_thread_name();
                FakeSourceImage image;
                while (!start.stop.is_set()) {
                    // Each pass gives the fake image a new id, converts it, and offers it stamped
                    // with steady time × 10, which turns microseconds into 100 ns units. A failed
                    // conversion is skipped.
                    ++image.id;
                    auto converted = start.conversion->convert(image, start.source);
                    if (converted) {
                        media::offer_frame(start.frames,
                                           {std::move(*converted), start.clock->now_micros() * 10},
                                           start.counters->queue_full);
                    }
                    std::this_thread::sleep_for(2ms);
                }
            });
        if (!thread) {
            return fail(thread.error());
        }
        return std::unique_ptr<FrameDelivery>(
            std::make_unique<FeedingDelivery>(std::move(*thread), journal));
    }
};

CaptureSessionSettings settings() {
    gpu::EncoderPlan plan;
    // The plan asks for 60 fps at 1080 high; with refresh_hz at 30 the backend should see 30.
    plan.fps = 60;
    plan.height = 1080;
    return CaptureSessionSettings{plan, CaptureTarget{}, 60'000'000, log_target};
}

// Waits for the first encoded video packet the service receives.
bool packet_arrives(media::ServiceReceiver& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Messages other than packets are skipped. False comes only when receive_until returns nothing
    // before the deadline.
    for (;;) {
        auto message = receiver.receive_until(deadline);
        if (!message) {
            return false;
        }
        if (std::holds_alternative<MediaPacket>(*message)) {
            return true;
        }
    }
}

// The five parts are opened in order. On stop the delivery finishes, then the encoder's stream
// ends, then the delivery is destroyed.
const std::vector<std::string> whole_run{"device",     "backend",        "converter",
                                         "encoder",    "delivery",       "delivery finished",
                                         "end stream", "delivery let go"};

TEST(CaptureSession, ARunWalksItsPartsInOrderAndFramesReachTheService) {
    Journal journal;
    ScriptedBinding binding(journal);
    // A 30 Hz monitor is below the plan's 60 fps, so the plan should be limited to 30.
    binding.refresh_hz = 30;
    auto clock = std::make_shared<SteadyClock>();
    ThreadedVideoSource source("starting", [&](CaptureRun& run) {
        return run_capture_session(run, binding, settings(), clock);
    });
    auto channel = media::make_service_channel();
    ASSERT_TRUE(source.start(std::move(channel.sender)));

    EXPECT_EQ(binding.backend_fps, 30u) << "the backend sees the plan limited to the monitor";
    const std::string status = source.describe();
    EXPECT_NE(status.find("Scripted"), std::string::npos) << status;
    EXPECT_NE(status.find("2560"), std::string::npos) << status;
    EXPECT_NE(status.find("scripted encoder"), std::string::npos) << status;
    EXPECT_NE(status.find("scripted backend"), std::string::npos) << status;
    EXPECT_TRUE(packet_arrives(channel.receiver));

    // stop() tears the run down, so once it returns the journal holds the three teardown entries.
    source.stop();
    EXPECT_EQ(journal.entries(), whole_run);
    EXPECT_EQ(binding.delivery_thread, std::string(delivery_thread_name));
}

TEST(CaptureSession, APartThatFailsFailsTheStartAndNothingAfterItRuns) {
    struct Case {
        Step failing;
        std::vector<std::string> journal;
    };
    // Each case lists every step up to and including the failing one. Only a delivery failure adds
    // "end stream", because the encoder was already open by then and has to be ended.
    const std::vector<Case> cases{
        {Step::device, {"device"}},
        {Step::backend, {"device", "backend"}},
        {Step::converter, {"device", "backend", "converter"}},
        {Step::encoder, {"device", "backend", "converter", "encoder"}},
        {Step::delivery, {"device", "backend", "converter", "encoder", "delivery", "end stream"}},
    };
    for (const Case& c : cases) {
        Journal journal;
        ScriptedBinding binding(journal);
        binding.failing = c.failing;
        auto clock = std::make_shared<SteadyClock>();
        ThreadedVideoSource source("starting", [&](CaptureRun& run) {
            return run_capture_session(run, binding, settings(), clock);
        });
        auto channel = media::make_service_channel();
        const Result<void> started = source.start(std::move(channel.sender));
        ASSERT_FALSE(started);
        // The last journal entry names the failed step, except in the delivery case, where that
        // entry is "end stream" and the expected message is written out.
        EXPECT_EQ(started.error().message, c.journal.back() == "end stream"
                                               ? "delivery failed"
                                               : c.journal.back() + " failed");
        source.stop();
        EXPECT_EQ(journal.entries(), c.journal) << c.journal.back();
    }
}

TEST(CaptureSession, AStartThatStoppedWaitingGetsNoEncodingAndATearDown) {
    Journal journal;
    Latch release;
    Latch ended;
    ScriptedBinding binding(journal);
    // The encoder step waits on release, so the run is still opening parts when start's 20 ms wait
    // runs out.
    binding.hold_encoder = &release;
    auto clock = std::make_shared<SteadyClock>();
    std::optional<Result<void>> outcome;
    ThreadedVideoSource source(
        "starting",
        [&](CaptureRun& run) {
            Result<void> result = run_capture_session(run, binding, settings(), clock);
            outcome = result;
            ended.open();
            return result;
        },
        20ms);
    auto channel = media::make_service_channel();
    // start gives up while the encoder is held, so the start fails.
    ASSERT_FALSE(source.start(std::move(channel.sender)));
    // The encoder is released only after start has given up. The run then goes on through every
    // part and tears itself down.
    release.open();
    ASSERT_TRUE(ended.wait());
    // The whole journal, teardown included, is written without any call to stop().
    EXPECT_EQ(journal.entries(), whole_run);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(*outcome) << "a run nobody waits for ends quietly";
}

}  // namespace
}  // namespace nurvo::video
