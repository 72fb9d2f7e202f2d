#include "media/linux/overlay/notice_sound_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "core/os/thread_name.h"
#include "core/support/build_flavour.h"

namespace nurvo::overlay {
namespace {

constexpr std::size_t header_size = 44;
constexpr std::size_t chunk_bytes = 2048;  // about 23 ms: how late a newer sound stops this one

// Which sound plays now; an older player sees the number move on and stops.
std::atomic<std::uint64_t>& current_sound() {
    static std::atomic<std::uint64_t> number{0};
    return number;
}

void play(std::vector<std::uint8_t> pcm, std::uint64_t number) {
    os::set_current_thread_name("nurvo-sound");
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    const std::string application(product_name());
    // A short server buffer (50 ms) keeps the writes in step with the playback, so that a newer
    // sound can stop this one. (A longer one also made a null sink's monitor lose the start.)
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = 44100 * 2 / 20;
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, application.c_str(), PA_STREAM_PLAYBACK, nullptr,
                                      "notice", &spec, nullptr, &buffer, &error);
    if (stream == nullptr) {
        return;  // no sound server: silence
    }
    for (std::size_t at = 0; at < pcm.size(); at += chunk_bytes) {
        if (current_sound().load() != number) {
            pa_simple_flush(stream, &error);
            pa_simple_free(stream);
            return;
        }
        const std::size_t size = std::min(chunk_bytes, pcm.size() - at);
        if (pa_simple_write(stream, pcm.data() + at, size, &error) < 0) {
            break;
        }
    }
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
}

}  // namespace

void play_notice_sound(std::span<const std::uint8_t> wav) {
    if (wav.size() <= header_size) {
        return;
    }
    const std::uint64_t number = current_sound().fetch_add(1) + 1;
    // The player keeps its own copy: it may outlive anything else at the process's exit.
    std::vector<std::uint8_t> pcm(wav.begin() + header_size, wav.end());
    try {
        std::thread(play, std::move(pcm), number).detach();
    } catch (const std::system_error&) {
        // No thread for the sound: the notice goes on without it.
    }
}

}  // namespace nurvo::overlay
