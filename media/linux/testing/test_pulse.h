#pragma once
// Test support: a private PulseAudio server (scripts/tools/test-pulse) for one test program.
// Starting it points this process's PulseAudio clients at it, with private home and runtime
// folders, so nothing touches the user's own configuration or sound server.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "core/testing/temp_dir.h"
#include "media/linux/testing/child_process.h"

namespace nurvo::media::testing {

class TestPulse {
  public:
    static Result<std::unique_ptr<TestPulse>> start();

    TestPulse(const TestPulse&) = delete;
    TestPulse& operator=(const TestPulse&) = delete;
    TestPulse(TestPulse&&) = delete;
    TestPulse& operator=(TestPulse&&) = delete;
    ~TestPulse();

    const std::filesystem::path& dir() const { return dir_.path(); }
    // The server's pid first, then its helpers'.
    std::vector<int> pids() const;
    int server_pid() const;

    // Runs a shell command with the server's environment; its exit code and output.
    struct CommandResult {
        int exit_code = -1;
        std::string output;
    };
    CommandResult run(const std::string& command) const;

    // Writes a WAV file of `seconds` of a sine of `frequency` Hz at `dbfs` (ffmpeg's
    // aevalsrc: exact amplitudes); returns its path.
    // Mono or stereo to match the sink: the server would remix a mono file into a stereo sink
    // at half the amplitude.
    std::filesystem::path make_tone(int frequency, double dbfs, double seconds, int channels) const;
    // Plays a WAV file into `sink` until its end or until the returned player is stopped (at
    // the latest when it goes out of scope: no tone sounds into the next test). The server
    // keeps up to half of `latency_ms` of it ahead of the sink: a longer one rides out a
    // held-up player or server.
    Result<nurvo::testing::ChildProcess> play(const std::string& sink,
                                              const std::filesystem::path& wav,
                                              int latency_ms = 100) const;
    // Whether a player of `wav` is connected to a sink.
    bool playing(const std::filesystem::path& wav) const;
    // Stops the server for `duration`, as a busy machine may: it then hands over what it
    // captured meanwhile all at once.
    void hold(std::chrono::milliseconds duration) const;
    // Records `source` (say "test_out.monitor") as raw 48 kHz 32-bit float samples of
    // `channels` into `file` until the returned process is stopped: what the server itself
    // delivered, the reference for a track recorded in the same time (a busy machine may starve
    // a player, and the server then plays less of its tone).
    Result<nurvo::testing::ChildProcess> record(const std::string& source, int channels,
                                                const std::filesystem::path& file) const;

    void stop();

  private:
    TestPulse() = default;

    nurvo::testing::TempDir dir_;
    bool running_ = false;
};

}  // namespace nurvo::media::testing
