// The encode loop's drain: one minute of a 40 Mbit/s, 60 fps H.264 stream (Annex-B as the
// encoder writes it) rewritten into length-prefixed packet payloads, measured beside its floor in
// the same run: the NAL iterator walking the same bytes plus one plain copy of each access unit
// into a new shared buffer. Allocations are counted through a replaced operator new.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/media_types/shared_bytes.h"
#include "core/testing/allocation_counter.h"
#include "media/video/annexb_rewrite.h"
#include "mux/annexb/nal_iterator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t fps = 60;
constexpr std::int64_t seconds = 60;
constexpr std::int64_t bits_per_second = 40'000'000;
constexpr std::int64_t gop = 120;
// Distinct access units, cycled: about 20 MB, more than the caches hold.
constexpr std::size_t distinct_units = 240;

const bool allocator_keeps_memory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// Random slice data with emulation prevention, so no start code appears inside a unit.
void append_slice_data(Bytes& out, std::size_t size, std::mt19937& random) {
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t byte = static_cast<std::uint8_t>(random());
        if (zeros == 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    if (out.back() == 0) {
        out.push_back(0x80);  // rbsp trailing bits
    }
}

void append_unit(Bytes& out, std::initializer_list<std::uint8_t> head) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), head);
}

// What an encoder writes for one frame: a delimiter, parameter sets before an IDR, an SEI now
// and then, and the frame as four slices.
Bytes access_unit(std::size_t index, std::mt19937& random) {
    const bool idr = index % gop == 0;
    const std::size_t frame_bytes = bits_per_second / 8 / fps * (idr ? 4 : 1) * 9 / 10;
    Bytes out;
    append_unit(out, {0x09, 0xF0});
    if (idr) {
        append_unit(out, {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0x84});
        append_unit(out, {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0});
    }
    if (index % 30 == 0) {
        append_unit(out, {0x06, 0x05});
        append_slice_data(out, 600, random);
    }
    for (int slice = 0; slice < 4; ++slice) {
        append_unit(out, {static_cast<std::uint8_t>(idr ? 0x65 : 0x41)});
        append_slice_data(out, frame_bytes / 4, random);
    }
    return out;
}

const std::vector<Bytes>& units() {
    static const std::vector<Bytes> made = [] {
        std::mt19937 random(17);
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < distinct_units; ++i) {
            out.push_back(access_unit(i, random));
        }
        return out;
    }();
    return made;
}

constexpr std::int64_t packets_per_run = fps * seconds;

std::uint64_t bytes_per_run() {
    std::uint64_t total = 0;
    for (std::int64_t i = 0; i < packets_per_run; ++i) {
        total += units()[static_cast<std::size_t>(i) % units().size()].size();
    }
    return total;
}

void report(benchmark::State& state, std::uint64_t allocations) {
    const double packets = static_cast<double>(state.iterations() * packets_per_run);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes_per_run()));
    state.counters["allocs_per_packet"] = static_cast<double>(allocations) / packets;
    state.counters["stream_MB"] = static_cast<double>(bytes_per_run()) / 1e6;
}

// The drain: one pass over each access unit, written straight into the packet's own buffer.
void BM_Drain(benchmark::State& state) {
    nurvo::video::AnnexBRewriter rewriter;
    rewriter.rewrite(units()[0]);  // its unit list reaches its working size once
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = nurvo::testing::allocation_count();
        for (std::int64_t i = 0; i < packets_per_run; ++i) {
            nurvo::video::RewrittenOutput out =
                rewriter.rewrite(units()[static_cast<std::size_t>(i) % units().size()]);
            benchmark::DoNotOptimize(out.payload.data());
        }
        allocations += nurvo::testing::allocation_count() - before;
    }
    report(state, allocations);
}
BENCHMARK(BM_Drain)->Unit(benchmark::kMillisecond);

// The floor: the NAL iterator walking the same bytes, and one plain copy of them into a new
// shared buffer.
void BM_WalkAndCopyFloor(benchmark::State& state) {
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = nurvo::testing::allocation_count();
        for (std::int64_t i = 0; i < packets_per_run; ++i) {
            const Bytes& unit = units()[static_cast<std::size_t>(i) % units().size()];
            nurvo::annexb::NalIterator it = nurvo::annexb::nal_units(unit);
            std::size_t count = 0;
            while (nurvo::annexb::next_nal(it)) {
                ++count;
            }
            benchmark::DoNotOptimize(count);
            nurvo::SharedBytes copy = nurvo::SharedBytes::copy_of(unit);
            benchmark::DoNotOptimize(copy.data());
        }
        allocations += nurvo::testing::allocation_count() - before;
    }
    report(state, allocations);
}
BENCHMARK(BM_WalkAndCopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
