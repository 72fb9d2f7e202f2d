// nurvo_test_clicks: plays a click into the default PulseAudio sink (PULSE_SERVER) at every
// instant of CLOCK_MONOTONIC that is a whole multiple of the period, silence between. Before
// each 5 ms chunk it asks the server when that chunk will be played, so the clicks sound at the
// instants whatever the stream's buffering. It prints "playing" once the stream is open and runs
// until standard input closes.
//   --period-us N   the instants' spacing (default 1,000,000)
// A click: 10 ms of a 2 kHz sine at 0.8 of full scale, starting at phase 0.
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t chunk_frames = 240;  // 5 ms
constexpr std::int64_t click_frames = 480;   // 10 ms
constexpr double click_hz = 2000.0;
constexpr double click_level = 0.8;

std::int64_t monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

struct FreeStream {
    void operator()(pa_simple* stream) const noexcept { pa_simple_free(stream); }
};
using Stream = std::unique_ptr<pa_simple, FreeStream>;

bool stdin_closed() {
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) {
        char chunk[64];
        return ::read(0, chunk, sizeof chunk) <= 0;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t period_us = 1'000'000;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--period-us" && i + 1 < argc) {
            period_us = std::strtoll(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "nurvo_test_clicks: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (period_us <= 0) {
        return 2;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(5'000, &spec));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    const Stream stream(pa_simple_new(nullptr, "nurvo_test_clicks", PA_STREAM_PLAYBACK, nullptr,
                                      "clicks", &spec, nullptr, &attributes, &error));
    if (!stream) {
        std::fprintf(stderr, "nurvo_test_clicks: %s\n", pa_strerror(error));
        return 1;
    }
    std::printf("playing\n");
    std::fflush(stdout);
    std::vector<float> chunk(std::size_t{chunk_frames} * 2);
    while (!stdin_closed()) {
        const pa_usec_t latency = pa_simple_get_latency(stream.get(), &error);
        // The time the chunk's first frame will be played.
        const std::int64_t first_us = monotonic_us() + static_cast<std::int64_t>(latency);
        for (std::uint32_t i = 0; i < chunk_frames; ++i) {
            const std::int64_t at_us = first_us + std::int64_t{i} * 1'000'000 / rate;
            const std::int64_t since_click_us = at_us % period_us;
            const std::int64_t frame = since_click_us * rate / 1'000'000;
            const float value =
                frame < click_frames
                    ? static_cast<float>(click_level *
                                         std::sin(2.0 * std::numbers::pi * click_hz *
                                                  static_cast<double>(since_click_us) / 1e6))
                    : 0.0f;
            chunk[2 * i] = value;
            chunk[2 * i + 1] = value;
        }
        if (pa_simple_write(stream.get(), chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "nurvo_test_clicks: %s\n", pa_strerror(error));
            return 1;
        }
    }
    pa_simple_drain(stream.get(), &error);
    return 0;
}
