// The re-encode's engine over a scripted source and sink: the size gate, the attempts, the read
// loop's rules and the pause.
#include "export/transcode.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <system_error>

#include "core/os/buffered_file_writer.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/mp4/moov_first.h"
#include "mux/mp4/sample_entry.h"

namespace nurvo::exporter {
namespace {

// A 2 s, 60 fps clip of `frame_bytes`-byte frames (not decodable: only its tables matter here).
void write_clip(const std::filesystem::path& path, std::uint32_t frame_bytes) {
    const std::vector<std::uint8_t> avcc = {1, 0x4d, 0, 0x1f, 0xff, 0xe0, 0};
    std::vector<mp4::Mp4Sample> samples;
    for (int i = 0; i < 120; ++i) {
        samples.push_back({frame_bytes, 1500, 0, i % 60 == 0});
    }
    const std::vector<mp4::Mp4Track> tracks = {
        mp4::video_sample_entry(avcc, 1920, 1080, 90'000, samples)};
    const auto order = mp4::interleave(tracks);
    auto layout = mp4::lay_out_moov_first(tracks, order, mp4::ChunkOffsets::bits32);
    ASSERT_TRUE(layout);
    auto file = ::nurvo::os::OutputFile::create(path);
    ASSERT_TRUE(file);
    ::nurvo::os::BufferedFileWriter writer(std::move(*file), 1 << 20);
    const std::vector<std::uint8_t> payload(frame_bytes, 0x55);
    ASSERT_TRUE(mp4::write_moov_first(writer, *layout, tracks, order, [&](mp4::SampleRef) {
        return Result<std::span<const std::uint8_t>>(payload);
    }));
    ASSERT_TRUE(writer.finish());
}

struct Script {
    // Source: what it decodes, and the reads it answers, after which it ends both streams.
    DecodedFormat format{960, 540, 60.0, PcmFormat{48'000, 2}};
    std::deque<SourceRead> reads;
    int reads_done = 0;
    std::vector<StreamKind> deselected;
    std::int64_t sought = -1;
    // Sink: the size of the file each attempt leaves.
    std::deque<std::uint64_t> sizes;
    std::vector<SinkFormat> opened;
    // The size of the file at the output when each attempt's sink opens; none when it is gone.
    std::vector<std::optional<std::uintmax_t>> found_at_open;
    std::vector<std::int64_t> video_times;
    std::vector<std::int64_t> audio_times;
    std::vector<std::int64_t> ticks;
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(960 * 540 * 3 / 2, 7);
    std::vector<std::uint8_t> pcm = std::vector<std::uint8_t>(1024 * 4, 3);  // 1024 stereo frames
};

class ScriptedSource final : public DecodedSource {
  public:
    explicit ScriptedSource(Script& script) : s_(script), pending_(script.reads) {}
    Result<DecodedFormat> open(const SourceClip&, std::uint32_t, std::uint32_t) override {
        return s_.format;
    }
    Result<void> seek(std::int64_t time) override {
        s_.sought = time;
        return {};
    }
    Result<SourceRead> read() override {
        ++s_.reads_done;
        if (pending_.empty()) {
            return SourceRead{StreamEnded{ended_++ == 0 ? StreamKind::video : StreamKind::audio}};
        }
        SourceRead next = pending_.front();
        pending_.pop_front();
        return next;
    }
    void deselect(StreamKind stream) override { s_.deselected.push_back(stream); }

  private:
    Script& s_;
    std::deque<SourceRead> pending_;
    int ended_ = 0;
};

class ScriptedSink final : public EncodingSink {
  public:
    explicit ScriptedSink(Script& script) : s_(script) {}
    Result<bool> open(const std::filesystem::path& output, const SinkFormat& format) override {
        output_ = output;
        s_.opened.push_back(format);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(output, error);
        s_.found_at_open.push_back(error ? std::nullopt : std::optional(size));
        return true;
    }
    Result<void> write_video(std::span<const std::uint8_t> nv12, std::int64_t time,
                             std::int64_t) override {
        EXPECT_EQ(nv12.size(), 960u * 540 * 3 / 2);
        s_.video_times.push_back(time);
        return {};
    }
    Result<void> write_audio(std::span<const std::uint8_t>, std::int64_t time,
                             std::int64_t) override {
        s_.audio_times.push_back(time);
        return {};
    }
    Result<void> stream_tick(StreamKind, std::int64_t time) override {
        s_.ticks.push_back(time);
        return {};
    }
    Result<void> finish() override {
        const std::uint64_t size = s_.sizes.empty() ? 1000 : s_.sizes.front();
        if (!s_.sizes.empty()) {
            s_.sizes.pop_front();
        }
        nurvo::testing::write_file(output_, std::string(size, 'x'));
        return {};
    }

  private:
    Script& s_;
    std::filesystem::path output_;
};

TranscodeBinding binding(Script& script) {
    return TranscodeBinding{[&script]() -> Result<std::unique_ptr<DecodedSource>> {
                                return std::make_unique<ScriptedSource>(script);
                            },
                            [&script]() -> Result<std::unique_ptr<EncodingSink>> {
                                return std::make_unique<ScriptedSink>(script);
                            }};
}

const PauseGate never_paused{[] { return false; }, [] {}};

// Frames every 1/60 s (100 ns units) and audio every 21.333 ms from `from` to `to`.
std::deque<SourceRead> media(std::int64_t from, std::int64_t to, const Script& script) {
    std::deque<SourceRead> reads;
    for (std::int64_t k = 0;; ++k) {
        const std::int64_t t = from + (k * 10'000'000 + 30) / 60;  // rounded, as decoders do
        if (t >= to) {
            break;
        }
        reads.emplace_back(DecodedFrame{t, 166'667, script.frame, 960, 540});
        if (k % 2 == 0) {
            reads.emplace_back(DecodedPcm{from + k / 2 * 213'333, 213'333, script.pcm});
        }
    }
    return reads;
}

class Transcode : public ::testing::Test {
  protected:
    void SetUp() override { write_clip(input_, 10'000); }  // 1.2 MB for 2 s
    Job job(std::uint64_t max_bytes, std::uint64_t start_ms = 0) {
        return Job{input_.string(), output_.string(),    start_ms,
                   std::nullopt,    ExportMode::compact, max_bytes};
    }
    nurvo::testing::TempDir dir_;
    std::filesystem::path input_ = dir_ / "in.mp4";
    std::filesystem::path output_ = dir_ / "out.mp4";
    std::vector<float> progress_;
    ProgressCallback record_ = [this](float p) { progress_.push_back(p); };
};

TEST_F(Transcode, ACopyThatFitsIsTheResult) {
    Script script;
    Result<Outcome> outcome =
        transcode_with(job(5'000'000), record_, never_paused, binding(script));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_FALSE(outcome->reencoded);
    EXPECT_EQ(outcome->detail, std::nullopt);
    EXPECT_EQ(outcome->bytes, std::filesystem::file_size(output_));
    EXPECT_TRUE(script.opened.empty());
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_.back(), 1.0F);
    for (std::size_t i = 0; i + 1 < progress_.size(); ++i) {
        EXPECT_LE(progress_[i], 0.1F);
    }
}

TEST_F(Transcode, OneEncodeThatFitsFollowsThePlanAndTheReadLoopsRules) {
    Script script;
    script.sizes = {300'000};
    script.reads = media(0, 25'000'000, script);
    script.reads.emplace_front(StreamTick{StreamKind::audio, 5'000'000});
    Result<Outcome> outcome =
        transcode_with(job(400'000, 500), record_, never_paused, binding(script));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->reencoded);
    EXPECT_EQ(outcome->bytes, 300'000u);
    EXPECT_EQ(outcome->duration_ms, 1'500u);
    // 1.5 s in 400 kB: R = 1,962,667, V = 1,834,667: 540 rows, 60 fps allowed.
    EXPECT_EQ(outcome->detail, "960\u00d7540 \u00b7 60 fps");
    ASSERT_EQ(script.opened.size(), 1u);
    EXPECT_EQ(script.opened[0].video_bitrate, 1'834'666u);
    EXPECT_EQ(script.opened[0].frame_rate, 60u);
    EXPECT_EQ(script.sought, 5'000'000);
    // Frames from 0.5 s on, before 2.0 s; times from the range's start.
    ASSERT_FALSE(script.video_times.empty());
    EXPECT_EQ(script.video_times.front(), 0);
    EXPECT_EQ(script.video_times.size(), 90u);
    EXPECT_LT(script.video_times.back(), 15'000'000);
    EXPECT_EQ(script.ticks, std::vector<std::int64_t>{0});
    EXPECT_EQ(script.audio_times.front(), 0) << "a block that overlaps the start begins at 0";
    EXPECT_EQ(progress_.back(), 1.0F);
    for (float p : progress_) {
        EXPECT_LE(p, 1.0F);
    }
}

TEST_F(Transcode, ThirtyFramesASecondFromASixtyFrameSource) {
    Script script;
    script.format.frame_rate = 60.0;
    script.reads = media(0, 20'000'000, script);
    // 2 s in 300 kB: V = 1,040,000 < 1,500,000: 30 fps.
    Result<Outcome> outcome = transcode_with(job(300'000), record_, never_paused, binding(script));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(script.opened[0].frame_rate, 30u);
    EXPECT_EQ(script.video_times.size(), 61u) << "0, 1, 3, 5, ..., 119";
    EXPECT_EQ(script.video_times[1], 166'667) << "kept: 166,667 + half a frame reaches the slot";
}

TEST_F(Transcode, AnOvershootIsEncodedAgainWithALowerBitrate) {
    Script script;
    script.sizes = {550'000, 480'000};  // 10 % over, then under
    script.reads = media(0, 20'000'000, script);
    Result<Outcome> outcome = transcode_with(job(500'000), record_, never_paused, binding(script));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->bytes, 480'000u);
    ASSERT_EQ(script.opened.size(), 2u);
    EXPECT_EQ(
        script.opened[1].video_bitrate,
        static_cast<std::uint32_t>(script.opened[0].video_bitrate * (500'000.0 / 550'000 * 0.95)));
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), 1.0F), 2);
}

TEST_F(Transcode, TheOutputIsOpenedThroughTheOpenerAndEmptiedNeverRemovedBetweenWrites) {
    Script script;
    script.sizes = {550'000, 480'000};
    script.reads = media(0, 20'000'000, script);
    std::vector<std::filesystem::path> opened;
    const OutputOpener recording_opener = [&](const std::filesystem::path& path) {
        opened.push_back(path);
        return ::nurvo::os::OutputFile::open_existing(path);
    };
    nurvo::testing::write_file(output_, "");  // the worker's temporary, made before the job
    Result<Outcome> outcome =
        transcode_with(job(500'000), record_, never_paused, binding(script), recording_opener);
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The copy, then the file emptied once it is too large and again before each encode.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>(4, output_));
    EXPECT_EQ(script.found_at_open,
              (std::vector<std::optional<std::uintmax_t>>{std::uintmax_t{0}, std::uintmax_t{0}}))
        << "each encode finds the file kept and emptied";
}

TEST_F(Transcode, TwoOvershootsFailAndLeaveNoFile) {
    Script script;
    script.sizes = {550'000, 520'000};
    Result<Outcome> outcome = transcode_with(job(500'000), record_, never_paused, binding(script));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "The encoder produced 0.5 MB (limit 0 MB). Try a shorter range.");
    EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(Transcode, ARangeTooLongForTheLimitFailsBeforeEncoding) {
    Script script;
    Result<Outcome> outcome = transcode_with(job(50'000), record_, never_paused, binding(script));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "This range is too long to fit in 0 MB. Trim it to 1 s or less.");
    EXPECT_TRUE(script.opened.empty());
}

TEST_F(Transcode, APauseHoldsTheLoopUntilItIsCleared) {
    Script script;
    script.reads = media(0, 20'000'000, script);
    int clock = 0;  // steps of the fake clock
    std::vector<int> reads_while_paused;
    const PauseGate paused_for_three_steps{[&] { return clock < 3; },
                                           [&] {
                                               reads_while_paused.push_back(script.reads_done);
                                               ++clock;
                                           }};
    Result<Outcome> outcome =
        transcode_with(job(500'000), record_, paused_for_three_steps, binding(script));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(reads_while_paused, (std::vector<int>{0, 0, 0}));
    EXPECT_GT(script.reads_done, 100);
}

TEST_F(Transcode, AFrameThatDoesNotFitItsLayoutFails) {
    Script script;
    std::vector<std::uint8_t> short_frame(100);
    script.reads.emplace_back(DecodedFrame{0, 166'667, short_frame, 960, 540});
    Result<Outcome> outcome = transcode_with(job(500'000), record_, never_paused, binding(script));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "unexpected decoded frame layout");
}

TEST(PcmInRange, TheSoundBeforeTheStartAndFromTheEndOnIsCutAway) {
    const std::vector<std::uint8_t> block(1024 * 4, 1);  // 1024 stereo frames at 48 kHz
    const PcmFormat format{48'000, 2};
    struct Case {
        const char* what;
        std::int64_t time, start, end;
        std::size_t first_frame, frames;
        std::int64_t kept_time, kept_duration;
    };
    const Case cases[] = {
        {"inside", 10'000'000, 0, 20'000'000, 0, 1024, 10'000'000, 213'333},
        {"over the start: 480 frames (10 ms) go", 10'000'000, 10'100'000, 20'000'000, 480, 544,
         10'100'000, 113'333},
        {"over the end: 96 frames (2 ms) stay", 10'000'000, 0, 10'020'000, 0, 96, 10'000'000,
         20'000},
        {"before the start", 10'000'000, 10'300'000, 20'000'000, 1024, 0, 10'213'333, 0},
        {"at the end", 10'000'000, 0, 10'000'000, 0, 0, 10'000'000, 0},
    };
    for (const Case& c : cases) {
        const PcmInRange kept = pcm_in_range(block, c.time, format, c.start, c.end);
        EXPECT_EQ(kept.bytes.data(), block.data() + c.first_frame * 4) << c.what;
        EXPECT_EQ(kept.bytes.size(), c.frames * 4) << c.what;
        EXPECT_EQ(kept.time, c.kept_time) << c.what;
        EXPECT_EQ(kept.duration, c.kept_duration) << c.what;
    }
    EXPECT_TRUE(pcm_in_range(block, 0, PcmFormat{}, 0, 1).bytes.empty()) << "no format";
}

TEST(StepError, StepThenDetail) {
    EXPECT_EQ(
        step_error("open the clip", "The system cannot find the file specified. (0x80070002)"),
        "open the clip failed: The system cannot find the file specified. (0x80070002)");
}

}  // namespace
}  // namespace nurvo::exporter
