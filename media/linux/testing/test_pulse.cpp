/*
 * Drives a private PulseAudio server through an external script. start runs the script's "start"
 * on a temporary folder; only if that succeeds does it point HOME, the XDG folders and
 * PULSE_SERVER into the folder and drop the session bus address. Every later shell command and
 * spawned player or recorder inherits that environment. stop runs the script's "stop" at most once
 * per start, and the destructor calls it. Pids come from the "pids" file in the folder.
 */
#include "media/linux/testing/test_pulse.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

namespace nurvo::media::testing {

namespace {

// Wraps the text in single quotes for the shell. Each ' becomes '\'' (close, escaped quote,
// reopen), so "it's" becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Standard error is merged into the captured output. If popen fails, or the command ends by a
// signal, exit_code stays −1.
TestPulse::CommandResult shell(const std::string& command) {
    TestPulse::CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path script() {
    return nurvo::testing::source_dir() / "scripts/tools/test-pulse";
}

}  // namespace

Result<std::unique_ptr<TestPulse>> TestPulse::start() {
    std::unique_ptr<TestPulse> pulse(new TestPulse());
    const auto dir = pulse->dir_.path().string();
    // The script runs before the environment is changed, so it still sees the caller's variables.
    const auto started = shell(quoted(script().string()) + " start " + quoted(dir));
    if (started.exit_code != 0) {
        return fail("test-pulse start failed: " + started.output);
    }
    // Set only after a successful start, so after a failed start the destructor runs no "stop".
    pulse->running_ = true;
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/xdg").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + dir + "/xdg/pulse/native").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return pulse;
}

TestPulse::~TestPulse() {
    stop();
}

void TestPulse::stop() {
    if (running_) {
        shell(quoted(script().string()) + " stop " + quoted(dir_.path().string()));
        running_ = false;
    }
}

std::vector<int> TestPulse::pids() const {
    std::vector<int> pids;
    std::ifstream file(dir_.path() / "pids");
    int pid = 0;
    // Reads whitespace-separated integers until end of file or the first non-number. A missing
    // file gives an empty list.
    while (file >> pid) {
        pids.push_back(pid);
    }
    return pids;
}

int TestPulse::server_pid() const {
    const auto all = pids();
    return all.empty() ? -1 : all.front();
}

TestPulse::CommandResult TestPulse::run(const std::string& command) const {
    // This process's environment already names the server and the private folders.
    return shell(command);
}

std::filesystem::path TestPulse::make_tone(int frequency, double dbfs, double seconds,
                                           int channels) const {
    const auto wav =
        dir_.path() / fmt::format("tone-{}-{}-{}-{}.wav", frequency, dbfs, seconds, channels);
    // Converts dBFS to linear amplitude: −6 dBFS gives 10^(−0.3) ≈ 0.501.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    // One expression per channel: ffmpeg's own up-mix would lower the level.
    std::string expression = fmt::format("{}*sin({}*2*PI*t)", amplitude, frequency);
    const std::string one_channel = expression;
    // aevalsrc separates channel expressions with "|". Two channels give "a*sin(...)|a*sin(...)",
    // and one or fewer gives mono.
    for (int channel = 1; channel < channels; ++channel) {
        expression += "|" + one_channel;
    }
    // ffmpeg's exit code is not checked, and the path is returned either way. "-y" overwrites an
    // earlier file with the same parameters.
    shell(fmt::format("ffmpeg -v error -y -f lavfi -i 'aevalsrc={}:s=48000:d={}' -c:a pcm_f32le {}",
                      expression, seconds, quoted(wav.string())));
    return wav;
}

Result<nurvo::testing::ChildProcess> TestPulse::play(const std::string& sink,
                                                     const std::filesystem::path& wav,
                                                     int latency_ms) const {
    return nurvo::testing::ChildProcess::spawn(
        {"paplay", fmt::format("--latency-msec={}", latency_ms), "-d", sink, wav.string()});
}

bool TestPulse::playing(const std::filesystem::path& wav) const {
    const auto sinks = shell("pactl list sink-inputs");
    // Looks for a line carrying the media.name property equal to the file path in pactl's
    // sink-input listing.
    return sinks.output.find(fmt::format("media.name = \"{}\"", wav.string())) != std::string::npos;
}

void TestPulse::hold(std::chrono::milliseconds duration) const {
    const int pid = server_pid();
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(duration);
    ::kill(pid, SIGCONT);
}

Result<nurvo::testing::ChildProcess> TestPulse::record(const std::string& source, int channels,
                                                       const std::filesystem::path& file) const {
    // Raw 32-bit float at 48 kHz takes channels × 4 bytes per frame: 2 channels give 384,000 bytes
    // a second.
    return nurvo::testing::ChildProcess::spawn(
        {"parecord", "--raw", "--format=float32le", "--rate=48000",
         fmt::format("--channels={}", channels), "--latency-msec=50", "-d", source, file.string()});
}

}  // namespace nurvo::media::testing
