/*
 * Writes a float mix as a WAV file. wav_header lays out the 44-byte RIFF header in little-endian
 * order from a data size. write_wav checks that the size fits the 32-bit fields, then creates the
 * file and writes the header through a buffered writer. It then converts the samples to 16 bits a
 * chunk at a time, flushes and closes. Any failing step returns its error at once and leaves the
 * file as far as it got.
 */
#include "media/audio/wav_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/os/buffered_file_writer.h"
#include "core/os/file.h"
#include "media/audio/mixer.h"
#include "media/audio/pcm.h"

namespace nurvo::audio {

namespace {

constexpr std::uint16_t channels = 2;
constexpr std::uint16_t bits_per_sample = 16;
// Bytes per stereo frame: 2 × 16 / 8 = 4.
constexpr std::uint16_t block_align = channels * bits_per_sample / 8;
constexpr std::size_t writer_capacity_bytes = 8192;
// The conversion buffer holds 2048 samples (4096 bytes) and is reused on every pass.
constexpr std::size_t samples_per_chunk = 2048;  // converted at a time

// Little-endian, low byte first: 0x1234 is written as 34 12.
void put_u16(std::uint8_t* at, std::uint16_t value) noexcept {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::array<std::uint8_t, wav_header_bytes> wav_header(std::uint32_t data_bytes) noexcept {
    std::array<std::uint8_t, wav_header_bytes> header{};
    std::uint8_t* at = header.data();
    std::memcpy(at, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, which is the 36 remaining header
    // bytes plus the data.
    put_u32(at + 4, data_bytes + 36);
    std::memcpy(at + 8, "WAVE", 4);
    std::memcpy(at + 12, "fmt ", 4);
    put_u32(at + 16, 16);
    put_u16(at + 20, 1);  // PCM
    put_u16(at + 22, channels);
    put_u32(at + 24, mix::timeline_rate);
    // The byte rate is the frame rate times the 4-byte frame.
    put_u32(at + 28, mix::timeline_rate * block_align);
    put_u16(at + 32, block_align);
    put_u16(at + 34, bits_per_sample);
    std::memcpy(at + 36, "data", 4);
    put_u32(at + 40, data_bytes);
    return header;
}

Result<void> write_wav(const std::filesystem::path& path, std::span<const float> mix) {
    // The sizes are 32-bit fields: about six hours of stereo at most.
    const std::uint64_t data_bytes = std::uint64_t{mix.size()} * 2;
    // The mix size counts samples, not frames, at 2 bytes each, and the limit leaves room for the
    // + 36 of the RIFF size field.
    if (data_bytes > std::numeric_limits<std::uint32_t>::max() - 36) {
        return fail("the recording is too long for a WAV file");
    }
    auto file = os::OutputFile::create(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    os::BufferedFileWriter writer(std::move(*file), writer_capacity_bytes);
    const auto header = wav_header(static_cast<std::uint32_t>(data_bytes));
    if (auto written = writer.write(header); !written) {
        return written;
    }
    std::array<std::uint8_t, samples_per_chunk * 2> chunk{};
    for (std::size_t first = 0; first < mix.size(); first += samples_per_chunk) {
        const std::size_t count = std::min(samples_per_chunk, mix.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            // The cast to unsigned keeps the two's-complement bits, so -1 becomes 0xFFFF and is
            // written as FF FF.
            const auto sample = static_cast<std::uint16_t>(pcm::to_s16(mix[first + i]));
            put_u16(chunk.data() + 2 * i, sample);
        }
        // Only 2 × count bytes go out, so a short last chunk never writes bytes left over from the
        // previous pass.
        if (auto written = writer.write(std::span(chunk.data(), 2 * count)); !written) {
            return written;
        }
    }
    // The flush comes before the close so that the buffered tail reaches the file and a write
    // error surfaces here.
    if (auto flushed = writer.flush(); !flushed) {
        return flushed;
    }
    // The close's result is returned, so a failure at close is reported too.
    return writer.file().close();
}

}  // namespace nurvo::audio
