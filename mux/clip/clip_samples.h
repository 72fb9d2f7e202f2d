#pragma once
// The samples of one clip track: the MP4 writer's sample table, and beside it the bytes of each
// sample, borrowed from the cloned ring segments (valid while those live).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mux/mp4/track.h"

namespace nurvo::clip {

struct ClipSamples {
    std::vector<mp4::Mp4Sample> table;                    // decode order
    std::vector<std::span<const std::uint8_t>> payloads;  // one per table entry

    // Appends a sample whose size is the payload's length (its low 32 bits).
    void add(std::span<const std::uint8_t> payload, std::uint32_t duration,
             std::int32_t composition_offset, bool sync) {
        table.push_back(mp4::Mp4Sample{static_cast<std::uint32_t>(payload.size()), duration,
                                       composition_offset, sync});
        payloads.push_back(payload);
    }

    void reserve(std::size_t count) {
        table.reserve(count);
        payloads.reserve(count);
    }

    std::size_t size() const noexcept { return table.size(); }
    bool empty() const noexcept { return table.empty(); }
};

}  // namespace nurvo::clip
